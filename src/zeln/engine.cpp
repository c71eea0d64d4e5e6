/*
 * Ties the stages of recognition together behind one object. Either model may be absent: creation
 * still succeeds, and the stage that needs it returns an error when called. Callers pass the
 * prepared page to detection, the resulting words to line finding, and the same page with those
 * lines to recognition. These calls leave the engine's own settings unchanged.
 */
#include "zeln/engine.hpp"

#include "zeln/rules.hpp"
#include "zeln/skew.hpp"

namespace zeln {

std::expected<OcrEngine, std::string> OcrEngine::create(EngineOptions options) {
  OcrEngine engine;
  if (options.detection_model) {
    // The minimum area of 100 applies to rectangles already grown by the detector, and pixels
    // count as text above a probability of 0.2.
    auto det = detection::TextDetector::from_model(std::move(*options.detection_model), 100.0f, 0.2f);
    if (!det) return std::unexpected(det.error());
    engine.detector_ = std::move(*det);
  }
  if (options.recognition_model) {
    auto rec = recognition::TextRecognizer::from_model(std::move(*options.recognition_model));
    if (!rec) return std::unexpected(rec.error());
    engine.recognizer_ = std::move(*rec);
  }
  engine.alphabet_ = options.alphabet ? std::move(*options.alphabet) : default_alphabet();
  // Depends on the alphabet set just above, so the order matters. Without a list of allowed
  // characters the labels stay unset.
  if (options.allowed_chars)
    engine.excluded_labels_ = text_items::excluded_labels(engine.alphabet_, *options.allowed_chars);
  engine.decode_ = options.decode;
  engine.debug_ = options.debug;
  return engine;
}

std::expected<PreparedInput, std::string> OcrEngine::prepare_input(const preprocess::ImageSource& image) const {
  return preprocess::prepare_image(image);
}

std::expected<std::vector<detection::WordRect>, std::string> OcrEngine::detect_words(const PreparedInput& input) const {
  if (!detector_) return std::unexpected(std::string("Detection model not loaded"));
  return detector_->detect_words(input, debug_);
}

std::vector<layout_analysis::Line> OcrEngine::find_text_lines(const PreparedInput&,
                                                              const std::vector<detection::WordRect>& words) const {
  // Works from the rectangles alone; the page is not read.
  return skew::find_level_text_lines(words);
}

std::expected<std::vector<std::optional<text_items::TextLine>>, std::string> OcrEngine::recognize_text(
    const PreparedInput& input, const std::vector<layout_analysis::Line>& lines) const {
  if (!recognizer_) return std::unexpected(std::string("Recognition model not loaded"));
  recognition::RecognitionOptions opts{debug_, decode_, alphabet_, excluded_labels_};
  auto texts = recognizer_->recognize_text_lines(input, lines, opts);
  // Matches texts to lines by position, so both must still have the same order and length here.
  if (texts) rules::drop_rules(input, lines, *texts);
  return texts;
}

std::expected<void, std::string> OcrEngine::warm_up() const {
  // A failure here ends the warm-up before the recogniser is tried; a missing detector is simply
  // passed over.
  if (detector_)
    if (auto ok = detector_->warm_up(); !ok) return ok;
  if (!recognizer_) return {};
  // A blank line of each width group from short last lines to full ones, every line its own
  // chunk as on a page of many lines, recognised as a page's lines are. The recogniser keeps a
  // plan for 16 batch shapes.
  const uint32_t height = recognizer_->input_height();
  const auto h = static_cast<float>(height);
  std::vector<layout_analysis::Line> lines;
  // Each centre lies at half the width, so every line starts at x = 0 and the widest, at most
  // 2400, still fits the page. The lines lie on top of each other, which does no harm on a page of
  // one uniform value.
  for (uint32_t width = recognition::kGroupStep; width <= 2400; width += recognition::kGroupStep)
    lines.push_back({layout_analysis::Word{{width / 2.0f, h / 2}, {0, -1}, static_cast<float>(width), h}});
  const FloatTensor page({1, static_cast<int64_t>(height), 2400}, 0.5f);
  // Goes through the public call so that the engine's own decoding settings apply; the texts are
  // discarded and only an error is passed on.
  auto texts = recognize_text(page, lines);
  if (!texts) return std::unexpected(texts.error());
  return {};
}

}  // namespace zeln
