// Finding external programs and folders of the resource folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace util {

// The environment variable's value when it names an existing entry, else the first existing
// candidate, else `which unix_name`. Failure: "{} not found. Set {} or install the binary."
std::expected<std::string, std::string> find_binary(const std::string& env_var, const std::string& windows_name,
                                                    const std::string& unix_name,
                                                    const std::vector<std::string>& candidates);

// The usual install places of a program, in order: /usr/bin, /usr/local/bin and, when HOME is
// set to valid UTF-8, HOME joined as text with "/.local/bin/{name}".
std::vector<std::string> usual_install_candidates(const std::string& name);

// True when `path` names an existing entry (symbolic links followed; any kind of entry).
bool path_exists(const std::filesystem::path& path);

// The running executable's path, from /proc/self/exe.
std::expected<std::filesystem::path, std::string> program_path();

// The folder holding the running executable, when known.
std::optional<std::filesystem::path> program_folder();

// The resource folder for an executable at `exe`: <prefix>/lib/glyphtide when the executable
// lies in <prefix>/bin, else the executable's own folder.
std::filesystem::path resource_folder_for(const std::filesystem::path& exe);

// The application's resource folder: <prefix>/lib/glyphtide for a binary installed under
// <prefix>/bin, else the folder of the executable. Empty when the executable is unknown.
std::filesystem::path resource_folder();

// As resource_folder(), with the reason when the executable's path cannot be read.
std::expected<std::filesystem::path, std::string> try_resource_folder();

// resource_folder() / relative. Failure: "Failed to resolve resource directory: {}".
std::expected<std::filesystem::path, std::string> resolve_resource_dir(const std::string& relative);

}  // namespace util
