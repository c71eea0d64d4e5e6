// Quoted renderings used in the pipeline's messages: texts and paths in double quotes with
// backslash escapes, number lists as [1, 3, 640, 960], pairs as (640, 480).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/log.hpp"
#include "util/text.hpp"

namespace deltaread {

// Double quotes around the text; \" \\ \t \r \n \0 escaped, other control characters as \u{..},
// bytes that are not valid UTF-8 as \x...
inline std::string quote(std::string_view text) { return util::debug_string(text, util::InvalidUtf8::escape); }
inline std::string quote(const std::string& text) { return quote(std::string_view(text)); }
inline std::string quote(const char* text) { return quote(std::string_view(text)); }
inline std::string quote(const std::filesystem::path& path) { return util::debug_path(path); }

template <typename T>
std::string number_list(std::span<const T> values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(values[i]);
  }
  return out + "]";
}
inline std::string number_list(const std::vector<int64_t>& v) { return number_list(std::span<const int64_t>(v)); }
inline std::string number_list(const std::vector<size_t>& v) { return number_list(std::span<const size_t>(v)); }

template <typename A, typename B>
std::string number_pair(A a, B b) {
  return "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

// The pipeline's lines go to standard output through the program's log function.
using util::log_line;

}  // namespace deltaread
