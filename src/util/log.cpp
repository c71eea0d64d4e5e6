#include "util/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace util {

void log_line(std::string_view line) {
  static std::mutex mutex;
  std::string whole(line);
  whole.push_back('\n');
  std::lock_guard lock(mutex);
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace util
