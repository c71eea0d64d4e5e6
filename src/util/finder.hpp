// Finding external programs and folders of the resource folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace util {

// The environment variable's value when it names an existing entry, else the first existing
// candidate, else `which unix_name`. Failure: "{} not found. Set {} or install the binary."
std::expected<std::string, std::string> find_binary(const std::string& env_var, const std::string& windows_name,
                                                    const std::string& unix_name,
                                                    const std::vector<std::string>& candidates);

// The application's resource folder: <prefix>/lib/glyphtide for a binary installed under
// <prefix>/bin, else the folder of the executable.
std::filesystem::path resource_folder();

// resource_folder() / relative. Failure: "Failed to resolve resource directory: {}".
std::expected<std::filesystem::path, std::string> resolve_resource_dir(const std::string& relative);

}  // namespace util
