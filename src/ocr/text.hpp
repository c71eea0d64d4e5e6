// Text helpers of the OCR service beside those of util/text.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace ocr::text {

// Empty when `bytes` is valid UTF-8, else a message naming the offending byte position.
using util::utf8_error;

// The words of `s` between runs of Unicode white space.
using util::split_whitespace;

// ASCII letters lowered; other bytes unchanged.
using util::ascii_lower;

}  // namespace ocr::text
