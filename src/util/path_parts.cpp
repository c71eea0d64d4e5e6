/*
 * Splits and joins paths purely as text, trimming redundant endings before and after the split.
 */
#include "util/path_parts.hpp"

namespace util {

namespace {

// Drops trailing separators and trailing "." components; the root and a lone "." stay.
std::string trim_path_end(std::string p) {
  for (;;) {
    if (p.size() > 1 && p.back() == '/') {
      p.pop_back();
    } else if (p.size() >= 2 && p.ends_with("/.")) {
      // Removes only the dot; the next round drops the slash unless it is the root. "a/./" shrinks
      // to "a", and "/." to "/".
      p.pop_back();
    } else {
      return p;
    }
  }
}

}  // namespace

std::optional<PathParts> split_file_name(const std::string& path) {
  const std::string p = trim_path_end(path);
  const size_t slash = p.rfind('/');
  PathParts out;
  out.name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (out.name.empty() || out.name == "." || out.name == "..") return std::nullopt;
  // The slash is kept in the cut so that "/x" has the parent "/", while "a//b" is trimmed to "a".
  if (slash != std::string::npos) out.parent = trim_path_end(p.substr(0, slash + 1));
  return out;
}

std::string join_path_text(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace util
