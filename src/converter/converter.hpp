// Pandoc, run as a child process.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace converter {

// find_binary with GLYPHTIDE_PANDOC_PATH and the usual install locations.
std::expected<std::string, std::string> find_pandoc_binary();

// The PandocDiagnostics record (keys in their fixed order).
std::expected<nlohmann::ordered_json, std::string> get_diagnostics(const std::optional<std::string>& pandoc_path);

std::expected<std::vector<std::string>, std::string> get_pandoc_formats(const std::optional<std::string>& pandoc_path);
std::expected<std::vector<std::string>, std::string> get_pandoc_input_formats(
    const std::optional<std::string>& pandoc_path);

// Answers the path of the written file. `download_dir` is the user's download folder, if any.
std::expected<std::string, std::string> convert_document(const std::optional<std::filesystem::path>& download_dir,
                                                         const std::string& input_path,
                                                         const std::string& output_format,
                                                         const std::optional<std::string>& pandoc_path,
                                                         const std::optional<std::string>& output_path);

}  // namespace converter
