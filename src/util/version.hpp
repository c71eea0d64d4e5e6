// Version words in the "--version" output of external programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// The first word of `text` that, stripped at both ends of everything but ASCII letters, digits,
// "-" and ".", and of one leading lower-case "v", starts with an ASCII digit
// ("pandoc (v2.19.2)," gives "2.19.2").
std::optional<std::string> parse_version_word(std::string_view text);

// The digits of `version` before its first "." as an unsigned 32-bit number; empty when that
// part is empty, holds anything but ASCII digits or exceeds 4294967295.
std::optional<uint32_t> major_version(std::string_view version);

}  // namespace util
