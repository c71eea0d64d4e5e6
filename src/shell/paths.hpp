// Folder lookups of the path plug-in and the App.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// $XDG_DATA_HOME/<identifier> (or ~/.local/share/<identifier>).
std::filesystem::path local_data_folder(const std::string& identifier);

std::optional<std::filesystem::path> download_folder();

// The base folder named by the page ("AppLocalData", "AppData", "AppConfig", "AppCache",
// "Download", "Home", "Picture", "Document", "Desktop", "Temp").
std::expected<std::filesystem::path, std::string> base_directory(const std::string& name,
                                                                 const std::string& identifier);

// Joins path pieces; an absolute piece starts over; "." and ".." are resolved lexically.
std::string join_paths(const std::vector<std::string>& pieces);

}  // namespace shell
