// Model-independent parts of line recognition: polygons, line crops, batching and decoding, and
// the mapping of decoded steps to character boxes.
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "nn/nn.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "zeln/recognition.hpp"
#include "zeln/strings.hpp"

namespace zeln::recognition {

using imaging::IntRect;
using imaging::PointF;
using imaging::PointI;
using imaging::RectF;
using imaging::Segment;
using imaging::trunc_i32;

namespace {

// When both ends have the same y, this gives the start and `bottom_of` gives the end, so the pair
// still covers both ends of the edge.
PointF top_of(const Segment& s) { return s.end.y < s.start.y ? s.end : s.start; }
PointF bottom_of(const Segment& s) { return s.start.y > s.end.y ? s.start : s.end; }
PointI to_int(PointF p) { return {trunc_i32(p.x), trunc_i32(p.y)}; }

struct Box {
  int32_t min_x, min_y, max_x, max_y;
};

// Starts from inverted extremes so that the first point sets all four sides. An empty polygon
// gives a box of no extent, which the crop below answers with a blank line.
Box polygon_box(const std::vector<PointI>& poly) {
  Box b{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::min()};
  for (const PointI& p : poly)
    b = {std::min(b.min_x, p.x), std::min(b.min_y, p.y), std::max(b.max_x, p.x), std::max(b.max_y, p.y)};
  if (poly.empty()) b = {0, 0, 0, 0};
  return b;
}

// Float to unsigned 32-bit: cut toward zero, saturating, NaN giving 0.
uint32_t to_u32(float v) {
  // Written as a negation so that NaN, which fails every comparison, also ends here.
  if (!(v > 0)) return 0;
  // The limit is 2^32 because a float cannot hold 2^32 − 1 exactly; casting a value at or above it
  // would be undefined.
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace

// Gives four points per word and does not sort, so the words must already run left to right for
// the outline to go once around the line. Coordinates are cut toward zero.
std::vector<PointI> line_polygon(const layout_analysis::Line& words) {
  std::vector<PointI> poly;
  poly.reserve(words.size() * 4);
  for (const auto& w : words) {
    poly.push_back(to_int(top_of(imaging::leftmost_edge(w))));
    poly.push_back(to_int(top_of(imaging::rightmost_edge(w))));
  }
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    poly.push_back(to_int(bottom_of(imaging::rightmost_edge(*it))));
    poly.push_back(to_int(bottom_of(imaging::leftmost_edge(*it))));
  }
  return poly;
}

// Copies pixels one to one onto a canvas the size of the polygon's box, then resizes that. For a
// box from (10, 20) to (110, 45) the canvas is 100 × 25, and page point (12, 21) lands at index 1
// × 100 + 2 = 102.
FloatTensor prepare_text_line(const FloatTensor& page, const IntRect& page_rect, const std::vector<PointI>& polygon,
                              uint32_t width, uint32_t height) {
  const int64_t ph = page.rank() >= 2 ? page.shape()[page.rank() - 2] : 0;
  const int64_t pw = page.rank() >= 2 ? page.shape()[page.rank() - 1] : 0;
  const Box b = polygon_box(polygon);
  const int64_t rows = int64_t{b.max_y} - b.min_y, cols = int64_t{b.max_x} - b.min_x;
  if (rows <= 0 || cols <= 0) return FloatTensor({height, width}, -0.5f);

  FloatTensor canvas({rows, cols}, -0.5f);
  for (const PointI& p : imaging::points_in_polygon(polygon)) {
    if (p.x < page_rect.left || p.x >= page_rect.right || p.y < page_rect.top || p.y >= page_rect.bottom) continue;
    // `page_rect` comes from the caller and may reach past the tensor, so the page's own bounds
    // are tested too before the read.
    if (p.x < 0 || p.x >= pw || p.y < 0 || p.y >= ph) continue;
    const int64_t cx = int64_t{p.x} - b.min_x, cy = int64_t{p.y} - b.min_y;
    // The canvas leaves out the box's right and bottom edges, so a point on `max_x` or `max_y`
    // would fall outside it.
    if (cx < 0 || cx >= cols || cy < 0 || cy >= rows) continue;
    canvas.data()[static_cast<size_t>(cy * cols + cx)] = page.data()[static_cast<size_t>(int64_t{p.y} * pw + p.x)];
  }
  // If the resize fails, the line becomes blank but keeps the requested size, which the batch copy
  // relies on.
  auto resized = resize_bilinear(canvas, height, width);
  return resized ? std::move(*resized) : FloatTensor({height, width}, -0.5f);
}

// Turns each decoded step into a span of page x, then finds the character's height by clipping the
// line's polygon to that span.
std::vector<std::optional<text_items::TextLine>> text_lines_from_recognition_results(
    const std::vector<LineRecResult>& results, const std::string& alphabet) {
  const std::vector<char32_t> chars = util::utf8_chars(alphabet);
  std::vector<std::optional<text_items::TextLine>> out;
  out.reserve(results.size());
  for (const LineRecResult& r : results) {
    const auto& poly = r.line.polygon;
    const Box box = polygon_box(poly);
    // Page pixels per input column: a box 300 wide scaled to 150 columns gives 2. The line's own
    // width is used, without the batch padding.
    const float scale = static_cast<float>(int64_t{box.max_x} - box.min_x) / static_cast<float>(r.line.width);
    // Input columns per time step, taken from the padded batch width because the model ran over
    // all of it. With 150 columns and 38 steps, 3.95 rounds to 4; a step at position 10 then
    // starts at column 40, which is 80 pixels into the box at a scale of 2.
    const uint32_t factor = to_u32(std::round(static_cast<float>(r.input_width) / static_cast<float>(r.output_len)));
    auto column = [&](uint32_t input_col) {
      return imaging::saturate_i32(int64_t{box.min_x} + trunc_i32(static_cast<float>(input_col) * scale));
    };

    text_items::TextLine line;
    for (size_t j = 0; j < r.steps.size(); ++j) {
      const auto& step = r.steps[j];
      const int32_t x0 = column(factor * step.pos);
      // A character reaches to the start of the next one; the last reaches to the end of the
      // unpadded line.
      const uint32_t end = j + 1 < r.steps.size() ? factor * r.steps[j + 1].pos : r.line.width;
      const int32_t x1 = column(end);
      // Steps decoded from the padding map to the right of the box and are dropped.
      if (x0 >= box.max_x) continue;
      // Label 1 is the first character of the alphabet; label 0 or one past the end shows as '?'.
      const char32_t ch = step.label >= 1 && step.label - 1 < chars.size() ? chars[step.label - 1] : U'?';

      std::optional<RectF> rect;
      const float fx0 = static_cast<float>(x0), fx1 = static_cast<float>(x1);
      // The modulo closes the polygon by joining its last point to the first. Edges that only
      // touch the span still count.
      for (size_t i = 0; i < poly.size(); ++i) {
        const PointI p = poly[i], q = poly[(i + 1) % poly.size()];
        const int32_t ex0 = std::min(p.x, q.x), ex1 = std::max(p.x, q.x);
        if (ex0 > x1 || ex1 < x0) continue;
        PointF a{static_cast<float>(p.x), static_cast<float>(p.y)};
        PointF c{static_cast<float>(q.x), static_cast<float>(q.y)};
        if (c.x < a.x) std::swap(a, c);
        const Segment edge{a, c};
        // A vertical edge has no single y for an x, so it is taken whole.
        const bool vertical = p.x == q.x;
        PointF left = a, right = c;
        // Cuts the edge to the span: from (0, 10) to (100, 20) with a span of 40 to 60, the piece
        // kept runs from (40, 14) to (60, 16).
        if (!vertical && x0 >= ex0 && x0 <= ex1)
          left = {fx0, static_cast<float>(imaging::round_i32(edge.y_at_x(fx0)))};
        if (!vertical && x1 >= ex0 && x1 <= ex1)
          right = {fx1, static_cast<float>(imaging::round_i32(edge.y_at_x(fx1)))};
        const RectF eb{std::min(left.x, right.x), std::min(left.y, right.y), std::max(left.x, right.x),
                       std::max(left.y, right.y)};
        rect = rect ? rect->united(eb) : eb;
      }
      // If no edge meets the span, the character gets the full height of the box.
      const RectF rf = rect.value_or(RectF{fx0, static_cast<float>(box.min_y), fx1, static_cast<float>(box.max_y)});
      line.chars.push_back(
          {ch, IntRect{trunc_i32(rf.left), trunc_i32(rf.top), trunc_i32(rf.right), trunc_i32(rf.bottom)}});
    }
    // The empty entry keeps the output aligned with `results`.
    if (line.chars.empty())
      out.push_back(std::nullopt);
    else
      out.push_back(std::move(line));
  }
  return out;
}

namespace {

// `lines` and `levels` are read by the same index and must grow together.
struct Chunk {
  uint32_t group_width;
  std::vector<TextRecLine> lines;
  std::vector<std::optional<LevelFrame>> levels;  // one per line: present for a line cut level
};

struct QueuedLine {
  TextRecLine line;
  std::optional<LevelFrame> level;
};

// Cuts the chunk's lines into one batch, runs it, and decodes each line's scores separately. The
// output must be [steps, lines, classes]; its shape is checked before anything is indexed.
std::expected<std::vector<LineRecResult>, errors::ModelRunError> process_chunk(
    const FloatTensor& page, const Chunk& chunk, const RecognitionOptions& options, uint32_t input_height,
    size_t alphabet_len, const BatchRunner& run) {
  using errors::ModelRunError;
  const int64_t n = static_cast<int64_t>(chunk.lines.size());
  const int64_t g = chunk.group_width, h = input_height;
  if (options.debug) util::log_line(str("Processing group of ", n, " lines of width ", g));

  const int64_t pw = page.shape()[page.rank() - 1], ph = page.shape()[page.rank() - 2];
  const IntRect page_rect{0, 0, imaging::saturate_i32(pw), imaging::saturate_i32(ph)};
  FloatTensor batch({n, 1, h, g}, -0.5f);
  for (int64_t i = 0; i < n; ++i) {
    const TextRecLine& line = chunk.lines[static_cast<size_t>(i)];
    const auto& level = chunk.levels[static_cast<size_t>(i)];
    const FloatTensor img = level ? prepare_level_line(page, *level, line.width, input_height)
                                  : prepare_text_line(page, page_rect, line.polygon, line.width, input_height);
    // The group width is the line width rounded up, so a row always fits; the columns to its right
    // keep the −0.5 fill.
    for (int64_t y = 0; y < h; ++y)
      std::copy_n(img.data() + y * line.width, line.width, batch.data() + (i * h + y) * g);
  }

  auto output = run(batch);
  if (!output) return std::unexpected(ModelRunError::run_failed(output.error()));
  const FloatTensor& out = *output;
  if (out.rank() != 3)
    return std::unexpected(
        ModelRunError::wrong_output(str("expected recognition output to have 3 dims but it has ", out.rank())));
  const int64_t steps = out.shape()[0], batch_n = out.shape()[1], classes = out.shape()[2];
  // One class more than the alphabet, for the CTC blank.
  if (classes != static_cast<int64_t>(alphabet_len + 1))
    return std::unexpected(ModelRunError::wrong_output(
        str("output column count (", classes, ") does not match alphabet size (", alphabet_len + 1, ")")));
  if (batch_n != n || static_cast<int64_t>(out.values().size()) != steps * batch_n * classes)
    return std::unexpected(
        ModelRunError::wrong_output(str("expected recognition output for ", n, " lines but it has ", batch_n)));

  std::vector<LineRecResult> results;
  std::vector<float> scores(static_cast<size_t>(steps * classes));
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t t = 0; t < steps; ++t)
      std::copy_n(out.data() + (t * batch_n + i) * classes, classes, scores.data() + t * classes);
    // Minus infinity keeps a label from beating any finite score. `scores` is refilled for each
    // line, so this is repeated too; labels outside the class range are ignored.
    if (options.excluded_labels)
      for (size_t label : *options.excluded_labels)
        if (label < static_cast<size_t>(classes))
          for (int64_t t = 0; t < steps; ++t)
            scores[static_cast<size_t>(t * classes) + label] = -std::numeric_limits<float>::infinity();
    std::vector<ctc::DecodeStep> decoded =
        std::holds_alternative<BeamDecode>(options.decode)
            ? ctc::beam_decode(scores, static_cast<size_t>(steps), static_cast<size_t>(classes),
                               std::get<BeamDecode>(options.decode).width)
            : ctc::greedy_decode(scores, static_cast<size_t>(steps), static_cast<size_t>(classes));
    results.push_back(
        {chunk.lines[static_cast<size_t>(i)], static_cast<size_t>(g), static_cast<size_t>(steps), std::move(decoded)});
  }
  return results;
}

}  // namespace

// Sizes every line, groups lines by padded width, runs the chunks in parallel and puts the results
// back in input order. A failure in one chunk fails the whole call.
std::expected<std::vector<std::optional<text_items::TextLine>>, std::string> recognize_lines(
    const FloatTensor& page, const std::vector<layout_analysis::Line>& lines, const RecognitionOptions& options,
    uint32_t input_height, const BatchRunner& run) {
  if (lines.empty()) return std::vector<std::optional<text_items::TextLine>>{};
  if (page.rank() < 2) return std::unexpected(std::string("expected a [1, H, W] page image"));

  std::map<uint32_t, std::vector<QueuedLine>> groups;
  for (size_t k = 0; k < lines.size(); ++k) {
    const auto& words = lines[k];
    if (words.empty()) return std::unexpected(std::string("line has no words"));
    // A tilted line is measured, like it is cut, level: as it lies its box is the taller by
    // the rise along it, which squashes its letters.
    std::optional<LevelFrame> level = level_frame(words);
    RectF b = words.front().bounding_rect();
    for (const auto& w : words) b = b.united(w.bounding_rect());
    if (level) {
      const imaging::Turn to_level = level->to_page.inverse();
      b = to_level.apply(words.front()).bounding_rect();
      for (const auto& w : words) b = b.united(to_level.apply(w).bounding_rect());
    }
    const int64_t pw = int64_t{imaging::ceil_i32(b.right)} - trunc_i32(b.left);
    const int64_t ph = int64_t{imaging::ceil_i32(b.bottom)} - trunc_i32(b.top);
    // Keeps the aspect ratio: at input height 50, a box of 400 × 32 gives 625 columns, and the
    // group below rounds that up to 750.
    float wf = static_cast<float>(input_height) * (static_cast<float>(pw) / static_cast<float>(ph));
    if (wf < 10.0f) wf = 10.0f;
    // 2400 is 16 steps of `kGroupStep`, so there are at most 16 group widths, as many as the
    // session keeps plans for.
    if (wf > 2400.0f) wf = 2400.0f;
    const uint32_t width = to_u32(wf);
    const uint32_t group = (width + kGroupStep - 1) / kGroupStep * kGroupStep;
    // The polygon is that of the words as they lie, even for a line cut level, because character
    // boxes are placed on the page.
    groups[group].push_back({{line_polygon(words), k, width}, std::move(level)});
  }

  std::vector<Chunk> chunks;
  for (auto& [g, group_lines] : groups)
    for (size_t i = 0; i < group_lines.size(); i += kMaxChunkLines) {
      Chunk chunk{g, {}, {}};
      for (size_t j = i; j < std::min(group_lines.size(), i + kMaxChunkLines); ++j) {
        chunk.lines.push_back(std::move(group_lines[j].line));
        chunk.levels.push_back(std::move(group_lines[j].level));
      }
      chunks.push_back(std::move(chunk));
    }

  // Counted in characters, not bytes, to match the model's classes.
  const size_t alphabet_len = util::utf8_chars(options.alphabet).size();
  // One slot per chunk, so tasks store their results without a lock.
  std::vector<std::vector<LineRecResult>> chunk_results(chunks.size());
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::optional<std::string> first_error;
  // Chunks run side by side; the cores are shared out between them rather than each chunk's
  // kernels asking for all of them.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // With 16 cores, 4 chunks get 4 threads each; 40 chunks would divide to 0 and get 1.
  const int per_chunk = std::max(1, cores / static_cast<int>(std::max<size_t>(chunks.size(), 1)));
  tbb::parallel_for(size_t{0}, chunks.size(), [&](size_t c) {
    // After a failure, chunks that have not started are skipped; those already running finish.
    if (failed.load()) return;
    nn::ThreadLimit limit(per_chunk);
    std::expected<std::vector<LineRecResult>, errors::ModelRunError> r;
    try {
      r = process_chunk(page, chunks[c], options, input_height, alphabet_len, run);
    } catch (const std::bad_alloc&) {
      throw;  // the pool hands it to the caller, which reports running out of memory as such
    } catch (const std::exception& e) {
      r = std::unexpected(errors::ModelRunError::run_failed(e.what()));
    }
    if (!r) {
      std::lock_guard lock(error_mutex);
      // Keeps the first error to arrive, which need not belong to the earliest line.
      if (!first_error) first_error = r.error().to_string();
      failed.store(true);
      return;
    }
    chunk_results[c] = std::move(*r);
  });
  if (first_error) return std::unexpected(*first_error);

  std::vector<LineRecResult> all;
  for (auto& cr : chunk_results)
    for (auto& r : cr) all.push_back(std::move(r));
  // Chunks are ordered by width, so the input order has to be restored. Indices are unique, so an
  // unstable sort is enough.
  std::sort(all.begin(), all.end(),
            [](const LineRecResult& a, const LineRecResult& b) { return a.line.index < b.line.index; });
  return text_lines_from_recognition_results(all, options.alphabet);
}

}  // namespace zeln::recognition
