// Line recognition: cut every line out of the page along a polygon around its words, scale it
// to the model's input height, batch lines of similar width, run the batches in parallel,
// CTC-decode the per-step scores and map every character back to a box on the page.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "imaging/geometry.hpp"
#include "nn/nn.hpp"
#include "zeln/ctc.hpp"
#include "zeln/errors.hpp"
#include "zeln/layout_analysis.hpp"
#include "zeln/tensor.hpp"
#include "zeln/text_items.hpp"

namespace zeln {

struct GreedyDecode {};
struct BeamDecode {
  uint32_t width;
};
using DecodeMode = std::variant<GreedyDecode, BeamDecode>;

}  // namespace zeln

namespace zeln::recognition {

struct RecognitionOptions {
  bool debug = false;
  DecodeMode decode = BeamDecode{10};
  std::string alphabet;
  std::optional<std::vector<size_t>> excluded_labels;
};

// A tilted line cut level: its words turned level about a point of the line, the polygon
// around them there, and the turn that takes a point of that level frame back to the page.
struct LevelFrame {
  imaging::Turn to_page;
  std::vector<imaging::PointI> polygon;
};

struct TextRecLine {
  std::vector<imaging::PointI> polygon;  // around the words on the page; character boxes follow it
  size_t index = 0;                      // position in the input list of lines
  uint32_t width = 0;                    // recogniser input columns the line is scaled to
};

struct LineRecResult {
  TextRecLine line;
  size_t input_width = 0;  // width of the batch the line ran in
  size_t output_len = 0;   // time steps of the model output
  std::vector<ctc::DecodeStep> steps;
};

// Runs one batch [n, 1, height, width] through the model and returns its first output.
using BatchRunner = std::function<std::expected<FloatTensor, std::string>(const FloatTensor& batch)>;

// Recogniser input height used when the model's is not a fixed size.
inline constexpr uint32_t kDefaultInputHeight = 50;
// Lines are read one per model run, side by side on the cores, padded on the right to a width
// that is a multiple of `kGroupStep`: the 16 widths up to the widest line each have a plan made at
// warm-up, so no page waits for a plan of a width or batch size it happens to bring.
inline constexpr size_t kMaxChunkLines = 1;
inline constexpr uint32_t kGroupStep = 150;

// Lines tilted by less than this (radians) are cut as they lie; the recogniser reads a slight
// slant as well as level text, and a level cut resamples the page between its pixels.
inline constexpr float kLevelFrom = 0.0061f;  // 0.35 degrees

// The tilt of a line in radians, positive where the line runs down to the right on the page:
// the slope through the words' centres when they spread along the line, otherwise the mean
// direction of the words' own rectangles. 0 for tilts beyond 10 degrees, which are not the
// slant of a page.
float line_tilt(const layout_analysis::Line& words);

// The frame a line is cut level in, or none when its tilt is below `kLevelFrom`.
std::optional<LevelFrame> level_frame(const layout_analysis::Line& words);

// Tops of the words left to right, then their bottoms right to left.
std::vector<imaging::PointI> line_polygon(const layout_analysis::Line& words);

// The page's pixels inside the polygon (−0.5 elsewhere), scaled to height × width.
// `page` is [1, H, W] or [H, W]; points are copied only when they lie in `page_rect` and on the
// polygon's canvas.
FloatTensor prepare_text_line(const FloatTensor& page, const imaging::IntRect& page_rect,
                              const std::vector<imaging::PointI>& polygon, uint32_t width, uint32_t height);

// The page read inside the level frame's polygon (−0.5 elsewhere and off the page), each point
// taken from the page through the frame's turn, scaled to height × width.
FloatTensor prepare_level_line(const FloatTensor& page, const LevelFrame& frame, uint32_t width, uint32_t height);

// `results` sorted by line index; one entry per result, none for a line without characters.
std::vector<std::optional<text_items::TextLine>> text_lines_from_recognition_results(
    const std::vector<LineRecResult>& results, const std::string& alphabet);

// Recognition with the model call supplied by `run` (which may be called from several threads
// at once). `page` is the prepared [1, H, W] image.
std::expected<std::vector<std::optional<text_items::TextLine>>, std::string> recognize_lines(
    const FloatTensor& page, const std::vector<layout_analysis::Line>& lines, const RecognitionOptions& options,
    uint32_t input_height, const BatchRunner& run);

class TextRecognizer {
 public:
  static std::expected<TextRecognizer, std::string> from_model(nn::Model model);

  std::expected<std::vector<std::optional<text_items::TextLine>>, std::string> recognize_text_lines(
      const FloatTensor& image, const std::vector<layout_analysis::Line>& lines,
      const RecognitionOptions& options) const;

  uint32_t input_height() const;

 private:
  TextRecognizer(nn::Model model, std::vector<nn::Dim> shape, std::string input, std::string output)
      : session_(std::move(model), kPlans),
        input_shape_(std::move(shape)),
        input_(std::move(input)),
        output_(std::move(output)) {}
  // Plans by batch shape (lines, 1, height, width group). A page meets a handful of width
  // groups; their chunks may run at the same time.
  static constexpr size_t kPlans = 16;
  nn::Session session_;
  std::vector<nn::Dim> input_shape_;
  std::string input_, output_;
};

}  // namespace zeln::recognition
