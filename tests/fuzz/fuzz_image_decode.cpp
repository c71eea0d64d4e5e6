// Picture decoding from untrusted bytes: the format sniffed from the signature, the announced
// size checked against the pixel limit, then the decoder. A decoded picture must be whole and
// within the limit, and the conversions the engines apply next must accept it.
#include <cstdlib>

#include "imaging/imaging.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = imaging::decode_memory(std::span<const uint8_t>(data, size));
  if (!image) return 0;
  const uint64_t pixels = uint64_t{image->width} * image->height;
  if (image->empty() || pixels > imaging::kMaxPixels || image->channels < 1 || image->channels > 4 ||
      image->data.size() != pixels * image->channels)
    std::abort();
  if (pixels > (1u << 16)) return 0;  // the conversions are linear in the pixels: keep runs fast
  imaging::Image rgb = imaging::to_rgb8(*image);
  imaging::Image grey = imaging::to_grey8(*image);
  if (rgb.data.size() != pixels * 3 || grey.data.size() != pixels) std::abort();
  imaging::Image small = imaging::resize_lanczos3(grey, 1 + image->width / 3, 1 + image->height / 2);
  if (small.data.size() != size_t{1 + image->width / 3} * (1 + image->height / 2)) std::abort();
  return 0;
}
