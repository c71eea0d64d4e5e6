// Pandoc, run as a child process: its lookup, its format lists, its diagnostics record and the
// conversion of one document.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/process.hpp"

namespace converter::pandoc_engine {

// find_binary with GLYPHTIDE_PANDOC_PATH, /usr/bin, /usr/local/bin and ~/.local/bin.
std::expected<std::string, std::string> find_pandoc_binary();

// Pandoc's output and input formats, one name per line of its listing, in its order. A given
// path is used unchanged; without one Pandoc is looked up. A probe: Pandoc is stopped at
// `deadline`, or after the probe time limit.
std::expected<std::vector<std::string>, std::string> get_supported_formats(
    const std::optional<std::string>& pandoc_path, std::optional<util::Deadline> deadline = std::nullopt);
std::expected<std::vector<std::string>, std::string> get_input_formats(
    const std::optional<std::string>& pandoc_path, std::optional<util::Deadline> deadline = std::nullopt);

// The names of a format listing: lines trimmed of white space, blank ones dropped. Bytes that
// are not UTF-8 become U+FFFD.
std::vector<std::string> parse_format_list(std::string_view listing);

struct PandocDiagnostics {
  std::string path;
  std::optional<std::string> version;
  std::optional<uint32_t> major_version;
  std::vector<std::string> input_formats;
  std::vector<std::string> output_formats;
  std::vector<std::string> warnings;

  // All six keys in their fixed order, null for an absent version.
  nlohmann::ordered_json serialize() const;
};

// Fails only when Pandoc is not found or cannot be started; every later problem is a warning.
std::expected<PandocDiagnostics, std::string> get_diagnostics(const std::optional<std::string>& pandoc_path);

// How Pandoc is looked up when no path is given (find_pandoc_binary; tests pass a lookup that
// does not see the fixed locations of the machine they run on).
using PandocLookup = std::expected<std::string, std::string> (*)();

// Converts one document and answers the path of the written file. The folder is
// `output_folder`, or the input's own folder when none is given. Without `pandoc_path`, Pandoc
// is found by `lookup` first, before anything else is checked.
std::expected<std::string, std::string> perform_conversion(const std::string& input_path,
                                                           const std::string& output_format,
                                                           const std::optional<std::string>& pandoc_path,
                                                           const std::optional<std::string>& output_folder,
                                                           PandocLookup lookup = find_pandoc_binary);

// The command: `output_path` when it is not blank, else the user's download folder
// (`download_dir`), else the input's folder; then perform_conversion.
std::expected<std::string, std::string> convert_document(const std::optional<std::filesystem::path>& download_dir,
                                                         const std::string& input_path,
                                                         const std::string& output_format,
                                                         const std::optional<std::string>& pandoc_path,
                                                         const std::optional<std::string>& output_path);

// The file name's stem by the rules of std::filesystem (".notes" stays whole, "memo." gives
// "memo"); empty when the path has no file name.
std::optional<std::string> file_stem(const std::string& path);

// The output file's extension for a format name: "md" for markdown and md, else the name.
std::string extension_for(const std::string& output_format);

}  // namespace converter::pandoc_engine
