// One document through Pandoc: output folder, output name, support test and the run.
#include <sys/stat.h>

#include <algorithm>

#include "converter/pandoc_engine.hpp"
#include "util/finder.hpp"
#include "util/log.hpp"
#include "util/path_parts.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace converter::pandoc_engine {

namespace {

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A writer name as Pandoc lists them, with any "+ext"/"-ext" switches. Anything else (a path,
// a "writer.lua" that Pandoc would load and run as a custom writer) never reaches "--to=".
bool is_plain_format_name(const std::string& format) {
  return !format.empty() && std::all_of(format.begin(), format.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '+';
  });
}

}  // namespace

std::optional<std::string> file_stem(const std::string& path) {
  auto split = util::split_file_name(path);
  if (!split) return std::nullopt;
  const size_t dot = split->name.rfind('.');
  if (dot == std::string::npos || dot == 0) return split->name;
  return split->name.substr(0, dot);
}

std::string extension_for(const std::string& output_format) {
  if (output_format == "markdown" || output_format == "md") return "md";
  return output_format;
}

std::expected<std::string, std::string> perform_conversion(const std::string& input_path,
                                                           const std::string& output_format,
                                                           const std::optional<std::string>& pandoc_path,
                                                           const std::optional<std::string>& output_folder,
                                                           PandocLookup lookup) {
  std::string pandoc;
  if (pandoc_path) {
    pandoc = *pandoc_path;
  } else {
    auto found = lookup();
    if (!found) return std::unexpected(found.error());
    pandoc = std::move(*found);
  }
  util::log_line("glyphtide: Using Pandoc at: " + pandoc, util::LogStream::err);
  util::log_line("glyphtide: Input path: " + input_path, util::LogStream::err);

  const auto stem = file_stem(input_path);
  if (!stem) return std::unexpected(std::string("Invalid input filename"));

  std::string folder;
  if (output_folder) {
    if (!util::path_exists(*output_folder)) return std::unexpected("Output directory does not exist: " + *output_folder);
    folder = *output_folder;
  } else {
    folder = util::split_file_name(input_path)->parent;
  }
  const std::string output = util::join_path_text(folder, *stem + "." + extension_for(output_format));

  if (!is_plain_format_name(output_format)) return std::unexpected("Invalid output format: '" + output_format + "'");
  if (auto formats = get_supported_formats(pandoc)) {
    if (std::find(formats->begin(), formats->end(), output_format) == formats->end()) {
      return std::unexpected("Pandoc at " + pandoc + " does not report support for output format '" + output_format +
                             "'.");
    }
  }
  // Pandoc would truncate the output before reading the input.
  if (same_file(input_path, output)) return std::unexpected("Output would overwrite the input file: " + output);

  // A name that begins with "-" would be read as an option ("--lua-filter=…" runs code);
  // "./-…" names the same file. The writer is named outright: guessed from the extension,
  // many listed formats (gfm, plain, man, …) would come out as HTML.
  const std::string input_arg = input_path.starts_with('-') ? "./" + input_path : input_path;
  auto out = util::run_command(pandoc, {input_arg, "-o", output, "--to=" + output_format});
  if (!out) return std::unexpected(out.error());
  if (!out->status.success()) return std::unexpected("Pandoc conversion failed: " + util::utf8_lossy(out->stderr_bytes));
  return output;
}

std::expected<std::string, std::string> convert_document(const std::optional<std::filesystem::path>& download_dir,
                                                         const std::string& input_path,
                                                         const std::string& output_format,
                                                         const std::optional<std::string>& pandoc_path,
                                                         const std::optional<std::string>& output_path) {
  std::optional<std::string> folder;
  if (output_path && !util::trim(*output_path).empty()) {
    folder = *output_path;
  } else if (download_dir) {
    folder = util::path_text(*download_dir);
  }
  return perform_conversion(input_path, output_format, pandoc_path, folder);
}

}  // namespace converter::pandoc_engine
