// The program's one log function: diagnostic lines on standard output.
#pragma once

#include <string_view>

namespace util {

// Writes `line` and a line feed to standard output as one piece and flushes, so that lines of
// threads logging at the same time never interleave inside a line.
void log_line(std::string_view line);

}  // namespace util
