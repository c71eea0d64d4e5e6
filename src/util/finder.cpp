/*
 * Locates external programs and the application's own resource folder by checking the file system,
 * the environment and /proc/self/exe. Program lookup goes from the cheapest source to the dearest,
 * starting a child process only as the last resort. The folder functions all build on the path of
 * the running executable, and differ mainly in how they report that it could not be read.
 */
#include "util/finder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/process.hpp"
#include "util/text.hpp"

namespace util {

bool path_exists(const std::filesystem::path& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> usual_install_candidates(const std::string& name) {
  std::vector<std::string> candidates = {"/usr/bin/" + name, "/usr/local/bin/" + name};
  if (const char* home = std::getenv("HOME"); home && is_valid_utf8(home)) {
    candidates.push_back(std::string(home) + "/.local/bin/" + name);
  }
  return candidates;
}

std::expected<std::string, std::string> find_binary(const std::string& env_var, const std::string& /*windows_name*/,
                                                    const std::string& unix_name,
                                                    const std::vector<std::string>& candidates) {
  // A value that is not valid UTF-8 or names nothing is passed over silently, and the search goes
  // on.
  if (const char* value = std::getenv(env_var.c_str())) {
    const std::string v(value);
    if (is_valid_utf8(v) && path_exists(v)) return v;
  }
  for (const auto& candidate : candidates) {
    if (path_exists(candidate)) return candidate;
  }
  // A failure to start the command, an unsuccessful exit or output that is not UTF-8 all end in
  // the same "not found" message.
  if (auto which = run_command("which", {unix_name}); which && which->status.success() &&
                                                      is_valid_utf8(which->stdout_bytes)) {
    std::string_view first(which->stdout_bytes);
    // Only the first line counts: "/opt/x\r\n/usr/x\n" gives "/opt/x". Without a line feed, find
    // returns npos and the whole text is kept.
    first = first.substr(0, first.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    const std::string found(trim(first));
    if (!found.empty() && path_exists(found)) return found;
  }
  return std::unexpected(unix_name + " not found. Set " + env_var + " or install the binary.");
}

std::expected<std::filesystem::path, std::string> program_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return exe;
}

std::optional<std::filesystem::path> program_folder() {
  auto exe = program_path();
  // The root is its own parent, so that comparison rules out a path with no real folder above it.
  if (!exe || !exe->has_parent_path() || exe->parent_path() == *exe) return std::nullopt;
  return exe->parent_path();
}

std::filesystem::path resource_folder_for(const std::filesystem::path& exe) {
  const auto folder = exe.parent_path();
  // "/usr/bin/app" gives "/usr/lib/glyphtide", and "/usr/lib/glyphtide/libexec/app" gives the same
  // folder. Any other place, such as "/work/build/app", gives "/work/build".
  if (folder.filename() == "bin" && folder.has_parent_path()) return folder.parent_path() / "lib" / "glyphtide";
  // The application itself, which the launcher starts, lies in "libexec" of the resource folder.
  if (folder.filename() == "libexec" && folder.has_parent_path()) return folder.parent_path();
  return folder;
}

std::expected<std::filesystem::path, std::string> try_resource_folder() {
  auto exe = program_path();
  if (!exe) return std::unexpected(exe.error());
  return resource_folder_for(*exe);
}

std::filesystem::path resource_folder() { return try_resource_folder().value_or(std::filesystem::path()); }

std::expected<std::filesystem::path, std::string> resolve_resource_dir(const std::string& relative) {
  auto folder = try_resource_folder();
  if (!folder) return std::unexpected("Failed to resolve resource directory: " + folder.error());
  // With the path operator, an absolute `relative` replaces the folder instead of being appended
  // to it.
  return *folder / relative;
}

}  // namespace util
