// In-memory PNG encoding: RGBA, 8 bits per channel, default compression and filtering, no
// time or text chunks, so the same pixels always give the same bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace app {

// `rgba` holds at least width * height * 4 bytes, rows from the top.
std::expected<std::string, std::string> encode_png_rgba(uint32_t width, uint32_t height, const unsigned char* rgba);

}  // namespace app
