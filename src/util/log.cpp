/*
 * Writes diagnostic lines to a standard stream, with debug lines first passing a check of the
 * environment. One mutex serves both streams.
 */
#include "util/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace util {

void log_line(std::string_view line, LogStream stream) {
  static std::mutex mutex;
  std::string whole(line);
  whole.push_back('\n');
  std::FILE* file = stream == LogStream::err ? stderr : stdout;
  // Taken after the line is assembled, so other threads wait only for the write and flush.
  std::lock_guard lock(mutex);
  std::fwrite(whole.data(), 1, whole.size(), file);
  std::fflush(file);
}

bool debug_logging() {
  const char* domains = std::getenv("G_MESSAGES_DEBUG");
  if (!domains) return false;
  // GLib separates the names by blanks or commas.
  std::string_view rest(domains);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(" ,");
    // Two separators in a row, as in "a, all", give an empty name that matches nothing; the scan
    // goes on to "all".
    const std::string_view name = rest.substr(0, end);
    if (name == "all" || name == "glyphtide") return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

void log_debug(std::string_view line) {
  if (debug_logging()) log_line(line);
}

}  // namespace util
