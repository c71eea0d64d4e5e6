// The program's one log function: every diagnostic line of every part goes through here.
#pragma once

#include <string_view>

namespace util {

enum class LogStream { out, err };  // standard output, standard error

// Writes `line` and a line feed to the stream as one piece and flushes, so that lines of
// threads logging at the same time never interleave inside a line.
void log_line(std::string_view line, LogStream stream = LogStream::out);

// True when debug lines are wanted: G_MESSAGES_DEBUG names "all" or "glyphtide" (the switch
// GLib's own debug messages follow), read at every call.
bool debug_logging();

// `log_line` to standard output for debug-only lines, written only while debug_logging() holds.
void log_debug(std::string_view line);

}  // namespace util
