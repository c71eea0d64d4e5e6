// A path's last component and its parent, worked out on the path's text (no file-system access).
#pragma once

#include <optional>
#include <string>

namespace util {

struct PathParts {
  std::string parent;  // empty for a bare name; trailing separators removed, the root kept
  std::string name;
};

// Trailing separators and "." components other than a leading one are ignored. Nothing when the
// path has no file name: empty, the root alone, "." alone, or ending in "..".
std::optional<PathParts> split_file_name(const std::string& path);

// `folder` and `name` with one separator between them; `name` alone for an empty folder.
std::string join_path_text(const std::string& folder, const std::string& name);

}  // namespace util
