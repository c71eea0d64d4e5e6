// The recogniser on the inference engine: one plan per slice shape, kept by the session and
// shared by the chunks of that shape (plans may run concurrently).
#include "zeln/recognition.hpp"

#include <algorithm>

#include "zeln/strings.hpp"

namespace zeln::recognition {

std::expected<TextRecognizer, std::string> TextRecognizer::from_model(nn::Model model) {
  if (model.inputs().empty()) return std::unexpected(std::string("recognition model has no inputs"));
  const std::string input = model.inputs().front();
  auto shape = model.declared_shape(input);
  if (!shape) return std::unexpected(std::string("recognition model does not specify input shape"));
  if (model.outputs().empty()) return std::unexpected(std::string("recognition model has no outputs"));
  if (shape->size() < 3)
    return std::unexpected(
        str("recognition model input must have at least 3 dims (lines, channels, height) but it has ", shape->size()));
  const std::string output = model.outputs().front();
  return TextRecognizer(std::move(model), std::move(*shape), input, output);
}

uint32_t TextRecognizer::input_height() const {
  const nn::Dim& d = input_shape_[2];
  if (d.is_fixed() && *d.fixed > 0 && *d.fixed <= 100000) return static_cast<uint32_t>(*d.fixed);
  return kDefaultInputHeight;
}

std::expected<std::vector<std::optional<text_items::TextLine>>, std::string> TextRecognizer::recognize_text_lines(
    const FloatTensor& image, const std::vector<layout_analysis::Line>& lines,
    const RecognitionOptions& options) const {
  const nn::Model& model = session_.model();
  size_t output_index = 0;
  for (size_t i = 0; i < model.outputs().size(); ++i)
    if (model.outputs()[i] == output_) {
      output_index = i;
      break;
    }
  // A chunk runs as slices of as many lines as it has kernel threads (one line per thread), so
  // the intermediate tensors are those of the lines in flight, not of the whole chunk at once.
  BatchRunner run = [&](const FloatTensor& batch) -> std::expected<FloatTensor, std::string> {
    const int64_t slice = std::max(1, nn::kernel_threads());
    auto out = session_.run_sliced(batch, slice, 1);
    if (!out) return std::unexpected(out.error());
    if (out->size() <= output_index) return std::unexpected(std::string("model returned no output"));
    nn::Tensor& t = (*out)[output_index];
    return std::move(t);
  };
  return recognize_lines(image, lines, options, input_height(), run);
}

}  // namespace zeln::recognition
