// Text helpers of the OCR service beside those of util/text.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocr::text {

// Empty when `bytes` is valid UTF-8, else a message naming the offending byte position.
std::optional<std::string> utf8_error(std::string_view bytes);

// The words of `s` between runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view s);

// ASCII letters lowered; other bytes unchanged.
std::string ascii_lower(std::string_view s);

}  // namespace ocr::text
