// The simple OCR engine: built once from its options, then asked, for every image, to prepare
// the input, detect words, group them into lines in reading order and recognise the lines.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "nn/nn.hpp"
#include "zeln/detection.hpp"
#include "zeln/layout_analysis.hpp"
#include "zeln/preprocess.hpp"
#include "zeln/recognition.hpp"
#include "zeln/tensor.hpp"
#include "zeln/text_items.hpp"

namespace zeln {

// The greyscale [1, H, W] page every stage reads.
using PreparedInput = FloatTensor;

using text_items::default_alphabet;

struct EngineOptions {
  std::optional<nn::Model> detection_model;
  std::optional<nn::Model> recognition_model;
  std::optional<std::string> alphabet;
  std::optional<std::string> allowed_chars;
  DecodeMode decode = BeamDecode{10};
  bool debug = false;
};

class OcrEngine {
 public:
  static std::expected<OcrEngine, std::string> create(EngineOptions options);

  std::expected<PreparedInput, std::string> prepare_input(const preprocess::ImageSource& image) const;
  std::expected<std::vector<detection::WordRect>, std::string> detect_words(const PreparedInput& input) const;
  std::vector<layout_analysis::Line> find_text_lines(const PreparedInput& input,
                                                     const std::vector<detection::WordRect>& words) const;
  // One entry per line; none for a line that yields no character or is a drawn rule.
  std::expected<std::vector<std::optional<text_items::TextLine>>, std::string> recognize_text(
      const PreparedInput& input, const std::vector<layout_analysis::Line>& lines) const;

  // Makes the plans a first page needs, the detector's and the recogniser's for the usual line
  // widths, and runs each once: the first page then runs as fast as the next.
  std::expected<void, std::string> warm_up() const;

  const std::string& alphabet() const { return alphabet_; }
  const std::optional<std::vector<size_t>>& excluded_labels() const { return excluded_labels_; }

 private:
  OcrEngine() = default;
  std::optional<detection::TextDetector> detector_;
  std::optional<recognition::TextRecognizer> recognizer_;
  std::string alphabet_;
  std::optional<std::vector<size_t>> excluded_labels_;
  DecodeMode decode_ = BeamDecode{10};
  bool debug_ = false;
};

}  // namespace zeln
