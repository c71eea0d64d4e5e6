// UTF-8 and white-space helpers shared by the OCR service's modules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocr::text {

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Empty when `bytes` is valid UTF-8, else a message naming the offending byte position.
std::optional<std::string> utf8_error(std::string_view bytes);

// Unicode white space (the White_Space property) removed at both ends; `s` must be UTF-8.
std::string_view trim(std::string_view s);

// The words of `s` between runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view s);

// A string in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view s);

// ASCII letters lowered; other bytes unchanged.
std::string ascii_lower(std::string_view s);

}  // namespace ocr::text
