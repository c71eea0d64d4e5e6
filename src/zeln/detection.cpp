/*
 * Runs the detection network on a page and turns its output into word rectangles. A detector is
 * built from a model whose first input declares a shape; that shape and a callback into the
 * session are then handed to the model-independent functions, which fit the page to it and call
 * back once for the inference. The session keeps the plans between pages, while its working memory
 * is given back after each run.
 */
#include "zeln/detection.hpp"

#include "util/log.hpp"
#include "util/text.hpp"

namespace zeln::detection {

std::expected<TextDetector, std::string> TextDetector::from_model(nn::Model model, float min_area,
                                                                  float text_threshold) {
  if (model.inputs().empty()) return std::unexpected(std::string("model has no inputs"));
  // The name is copied because the model that holds it is moved into the detector below.
  const std::string input = model.inputs().front();
  auto shape = model.declared_shape(input);
  if (!shape) return std::unexpected(std::string("model does not specify expected input shape"));
  return TextDetector(std::move(model), std::move(*shape), input, min_area, text_threshold);
}

PixelRunner TextDetector::runner(bool debug) const {
  // The closure keeps a pointer to this detector and must not outlive it; both callers use it up
  // within one call.
  return [this, debug](const FloatTensor& x) -> std::expected<FloatTensor, std::string> {
    auto plan = session_.plan({x.shape()});
    if (!plan) return std::unexpected(plan.error());
    auto out = (*plan)->run({x}, nn::RunOptions{.profile = debug});
    // One run per page: its intermediate memory is not kept for the recognition that follows.
    session_.release_arenas();
    // Tested after the release, so that a failed run gives its memory back too.
    if (!out) return std::unexpected(out.error());
    if (debug) util::log_line(util::trim_end((*plan)->profile_report()));
    if (out->empty()) return std::unexpected(std::string("model returned no output"));
    nn::Tensor& t = out->front();
    return std::move(t);
  };
}

std::expected<FloatTensor, std::string> TextDetector::detect_text_pixels(const FloatTensor& image, bool debug) const {
  return detect_pixels(image, input_shape_, runner(debug));
}

std::expected<std::vector<WordRect>, std::string> TextDetector::detect_words(const FloatTensor& image,
                                                                             bool debug) const {
  auto mask = detect_mask(image, input_shape_, runner(debug), text_threshold_);
  if (!mask) return std::unexpected(mask.error());
  // detect_mask has already refused an image that is not [1, H, W], so axis 2 is the width and
  // axis 1 the height.
  return words_from_mask(*mask, static_cast<uint32_t>(image.shape()[2]), static_cast<uint32_t>(image.shape()[1]),
                         min_area_);
}

std::expected<void, std::string> TextDetector::warm_up() const {
  // A model with an open height or width has no single size to prepare, which counts as success.
  if (input_shape_.size() != 4 || !input_shape_[2].is_fixed() || !input_shape_[3].is_fixed()) return {};
  auto ok = session_.warm_up({{1, 1, *input_shape_[2].fixed, *input_shape_[3].fixed}});
  session_.release_arenas();
  return ok;
}

}  // namespace zeln::detection
