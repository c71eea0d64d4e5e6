/*
 * Encodes RGBA pixels into a PNG held in a string, with libpng calling back into a Sink shared by
 * the callbacks. Output is appended to its bytes; an error stores its message there and jumps back
 * to the setjmp in encode_png_rgba, which frees the libpng structures and returns the message.
 */
#include "app/png.hpp"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace app {

namespace {

struct Sink {
  std::string bytes;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->bytes.append(reinterpret_cast<const char*>(data), length);
}

// Nothing is buffered, but a null callback would make libpng fall back to its stdio flush.
void on_flush(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  sink->error = message ? message : "PNG encoding failed";
  // libpng requires that an error handler does not return.
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

std::expected<std::string, std::string> encode_png_rgba(uint32_t width, uint32_t height, const unsigned char* rgba) {
  Sink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) return std::unexpected(std::string("PNG encoder could not be created"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(std::string("PNG encoder could not be created"));
  }
  // Row pointers live outside the jump scope so that nothing needs destruction after a longjmp.
  std::vector<png_bytep> rows(height);
  // Row y starts at y * width * 4, so at width 100 row 2 starts at byte 800. Widening y first
  // keeps large images from overflowing 32 bits.
  for (uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(rgba + static_cast<size_t>(y) * width * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(sink.error);
  }
  png_set_write_fn(png, &sink, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(sink.bytes);
}

}  // namespace app
