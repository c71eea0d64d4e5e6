// Model-independent parts of detection: the padding and resizing around the model call, and the
// mask-to-rectangle step.
#include <cmath>

#include "zeln/detection.hpp"
#include "zeln/strings.hpp"

namespace zeln::detection {

namespace {

// The model's map [1, 1, h, w] of a page at the model's own grid, its padding removed.
std::expected<FloatTensor, std::string> model_pixels(const FloatTensor& image, const std::vector<nn::Dim>& input_shape,
                                                     const PixelRunner& run) {
  // Only the two page axes must be fixed: the tensor built below has one batch and one channel
  // whatever the model declares there.
  if (input_shape.size() != 4 || !input_shape[2].is_fixed() || !input_shape[3].is_fixed())
    return std::unexpected(std::string("failed to get model dims"));
  if (image.rank() != 3 || image.shape()[0] != 1) return std::unexpected(std::string("expected a [1, H, W] page image"));
  const int64_t h_in = *input_shape[2].fixed, w_in = *input_shape[3].fixed;
  const int64_t h = image.shape()[1], w = image.shape()[2];
  if (h_in <= 0 || w_in <= 0 || h_in > (int64_t{1} << 31) || w_in > (int64_t{1} << 31))
    return std::unexpected(str("model input size ", h_in, "x", w_in, " is not usable"));

  // Padding and resizing work on the page's last two axes, so the page itself is their source
  // and is copied only when it is used as it is.
  const int64_t pad_h = std::max<int64_t>(0, h_in - h), pad_w = std::max<int64_t>(0, w_in - w);
  std::optional<FloatTensor> work;
  // Padding comes first and only fills a side that is too short; a side that is too long is shrunk
  // afterwards. A page 600 high and 1000 wide for an 800x600 model gets 200 rows, becoming
  // 800x1000, and is then resized to 800x600.
  if (pad_h > 0 || pad_w > 0) {
    auto padded = pad_bottom_right(image, pad_h, pad_w, -0.5f);
    if (!padded) return std::unexpected(padded.error());
    work = std::move(*padded);
  }
  // Refers either to the caller's page or into `work`, so it must not be read again once `work` is
  // replaced below.
  const FloatTensor& fitted = work ? *work : image;
  if (fitted.shape()[1] != h_in || fitted.shape()[2] != w_in) {
    auto resized = resize_bilinear(fitted, h_in, w_in);
    if (!resized) return std::unexpected(resized.error());
    work = std::move(*resized);
  }
  FloatTensor x;
  if (work)
    x = std::move(*work);
  else
    x = image;
  // The data is [1, h_in, w_in] by now, so this only adds an axis and the number of values stays
  // the same.
  x.reshape(Shape{1, 1, h_in, w_in});

  auto out = run(x);
  if (!out) return std::unexpected(out.error());
  // The rank is tested first because the checks below read axes 2 and 3.
  if (out->rank() != 4)
    return std::unexpected(str("expected detection output to have 4 dims but it has ", out->rank()));
  // A padded axis reaches the model size exactly and is not resized, so its padding is still pad_h
  // rows or pad_w columns in the model's grid. What is kept is the smaller of page and model size
  // on each axis: 600x600 for the 600x1000 page above.
  const int64_t keep_h = h_in - pad_h, keep_w = w_in - pad_w;
  if (out->shape()[2] < keep_h || out->shape()[3] < keep_w)
    return std::unexpected(str("detection output of ", out->shape()[2], "x", out->shape()[3], " is smaller than the ",
                               keep_h, "x", keep_w, " input"));
  if (out->shape()[0] != 1 || out->shape()[1] != 1)
    return std::unexpected(str("expected one detection map but the output has ", out->shape()[0], "x", out->shape()[1]));

  return crop_top_left(*out, keep_h, keep_w);
}

}  // namespace

std::expected<FloatTensor, std::string> detect_pixels(const FloatTensor& image, const std::vector<nn::Dim>& input_shape,
                                                      const PixelRunner& run) {
  auto prob = model_pixels(image, input_shape, run);
  if (!prob) return std::unexpected(prob.error());
  const int64_t h = image.shape()[1], w = image.shape()[2];
  // The sizes differ only where the page was larger than the model's input: the 600x600 map of the
  // example is stretched back to 600x1000.
  if (prob->shape()[2] != h || prob->shape()[3] != w) {
    auto back = resize_bilinear(*prob, h, w);
    if (!back) return std::unexpected(back.error());
    *prob = std::move(*back);
  }
  prob->reshape({h, w});
  return prob;
}

std::expected<std::vector<uint8_t>, std::string> detect_mask(const FloatTensor& image,
                                                             const std::vector<nn::Dim>& input_shape,
                                                             const PixelRunner& run, float threshold) {
  auto prob = model_pixels(image, input_shape, run);
  if (!prob) return std::unexpected(prob.error());
  // Takes the size from the page and not from the map, so the mask has one entry per page pixel
  // and its contours are in page coordinates.
  return mask_resized(*prob, image.shape()[1], image.shape()[2], threshold);
}

std::vector<WordRect> words_from_probability(const FloatTensor& prob, float threshold, float min_area) {
  if (prob.rank() != 2) return {};
  // The target is the map's own size, so only the threshold changes anything here.
  auto mask = mask_resized(prob, prob.shape()[0], prob.shape()[1], threshold);
  if (!mask) return {};
  return words_from_mask(*mask, static_cast<uint32_t>(prob.shape()[1]), static_cast<uint32_t>(prob.shape()[0]),
                         min_area);
}

// Each outer contour is simplified with a tolerance of 2 and enclosed in its smallest rotated
// rectangle. Contours that give no rectangle are skipped.
std::vector<WordRect> words_from_mask(const std::vector<uint8_t>& mask, uint32_t cols, uint32_t rows, float min_area) {
  std::vector<WordRect> words;
  for (const auto& contour : imaging::trace_contours(mask, cols, rows, imaging::Borders::outermost)) {
    std::vector<imaging::PointF> pts;
    pts.reserve(contour.size());
    for (const auto& p : contour) pts.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    auto rect = imaging::min_area_rect(imaging::simplify_polygon(pts, 2.0));
    if (!rect) continue;
    // Three on every side adds six to each dimension and leaves the centre alone. The area test
    // follows the growth: a 4x4 rectangle becomes 10x10 and just passes a minimum of 100.
    rect->width += 2 * 3.0f;
    rect->height += 2 * 3.0f;
    if (rect->width * rect->height >= min_area) words.push_back(*rect);
  }
  return words;
}

}  // namespace zeln::detection
