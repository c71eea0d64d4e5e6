// Raster pictures for the OCR engines: decoding (PNG, JPEG, BMP, WebP, GIF, TIFF), conversion to
// 8-bit RGB and grey, cropping and a separable Lanczos3 resize.
//
//   auto img = imaging::decode_file("scan.png");        // format from the extension, magic checked
//   auto rgb = imaging::to_rgb8(*img);
//   auto small = imaging::resize_lanczos3(rgb, 480, 320);
//
// Pixels are 8-bit, interleaved, row-major, with no row padding. Decoding never throws; errors
// are human-readable messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/geometry.hpp"

namespace imaging {

enum class Format { Png, Jpeg, Bmp, WebP, Gif, Tiff };

// 1 = grey, 2 = grey + alpha, 3 = RGB, 4 = RGBA.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 3;
  std::vector<uint8_t> data;  // width * height * channels bytes

  Image() = default;
  Image(uint32_t w, uint32_t h, uint32_t c, uint8_t fill = 0)
      : width(w), height(h), channels(c), data(static_cast<size_t>(w) * h * c, fill) {}

  bool empty() const { return width == 0 || height == 0; }
  uint8_t* row(uint32_t y) { return data.data() + static_cast<size_t>(y) * width * channels; }
  const uint8_t* row(uint32_t y) const { return data.data() + static_cast<size_t>(y) * width * channels; }
  uint8_t* at(uint32_t x, uint32_t y) { return row(y) + static_cast<size_t>(x) * channels; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return row(y) + static_cast<size_t>(x) * channels; }
};

// Pictures with more pixels than this are refused ("image too large") before they are decoded.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// The format a file name's extension names (case-insensitive): png; jpg, jpeg, jpe, jfif; bmp;
// webp; gif; tif, tiff.
std::optional<Format> format_from_extension(const std::filesystem::path& path);
// The format the leading bytes announce.
std::optional<Format> sniff_format(std::span<const uint8_t> bytes);
const char* format_name(Format format);  // "PNG", "JPEG", ...

// Reads and decodes a file; the decoder follows from the extension and the contents must carry
// that format's signature. A file that cannot be read gives the system's message, as
// "No such file or directory (os error 2)".
std::expected<Image, std::string> decode_file(const std::filesystem::path& path);
// Decodes bytes whose format is recognised from their signature.
std::expected<Image, std::string> decode_memory(std::span<const uint8_t> bytes);
// Decodes bytes as the given format (signature checked).
std::expected<Image, std::string> decode_memory(std::span<const uint8_t> bytes, Format format);

// Channel conversions; alpha is dropped, grey is Rec. 709 luma rounded to the nearest byte.
Image to_rgb8(const Image& image);
Image to_grey8(const Image& image);

// The colour of a picture's edge: per channel, the median of the pixels of its first and last
// rows and columns (the lower middle value when their count is even). Empty for an empty picture.
std::vector<uint8_t> border_colour(const Image& image);

// The rectangle [x, x + w) × [y, y + h), which must lie inside the picture.
Image crop(const Image& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Resizes to exactly `width` × `height` (both at least 1) with a separable Lanczos3 filter:
// the kernel sinc(t)·sinc(t/3) is widened by the ratio when shrinking (support 3·max(1, ratio)),
// the weights of every output sample are normalised to sum 1, and results are rounded half away
// from zero and clamped to 0..255. Works on any channel count.
Image resize_lanczos3(const Image& image, uint32_t width, uint32_t height);

// The upright picture of a rotated rectangle of `image`, `width` × `height` pixels: the
// rectangle's top-left corner (as `RotatedRect::corners` names them) maps to the output's
// top-left, its top edge along the output's rows. Samples are bilinear, with pixel centres at
// integer coordinates, and points outside the picture take its nearest edge pixel.
Image warp_rotated_rect(const Image& image, const RotatedRect& rect, uint32_t width, uint32_t height);

}  // namespace imaging
