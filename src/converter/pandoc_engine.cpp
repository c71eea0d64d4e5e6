/*
 * Finds Pandoc, asks it for its version and format lists through child processes, and turns the
 * answers into names or a diagnostics record. The list queries share one helper that resolves the
 * program, runs it under a deadline and splits its output into lines. Diagnostics resolves the
 * program once and passes that path and a single deadline to each probe. A program that cannot be
 * found or started is an error there, while later trouble becomes a warning in the record.
 */
#include "converter/pandoc_engine.hpp"

#include "util/finder.hpp"
#include "util/process.hpp"
#include "util/text.hpp"
#include "util/version.hpp"

namespace converter::pandoc_engine {

namespace {

// A given path is used as it stands, even an empty one; only an absent value starts the lookup.
std::expected<std::string, std::string> path_or_lookup(const std::optional<std::string>& pandoc_path) {
  if (pandoc_path) return *pandoc_path;
  return find_pandoc_binary();
}

// Causes from the lookup and from running the program pass through unchanged; `failure` is used
// only when Pandoc ran but did not end successfully.
std::expected<std::vector<std::string>, std::string> list_formats(const std::optional<std::string>& pandoc_path,
                                                                  const char* option, const char* failure,
                                                                  util::Deadline deadline) {
  auto pandoc = path_or_lookup(pandoc_path);
  if (!pandoc) return std::unexpected(pandoc.error());
  auto out = util::run_command(*pandoc, {option}, deadline);
  if (!out) return std::unexpected(out.error());
  if (!out->status.success()) return std::unexpected(std::string(failure));
  return parse_format_list(out->stdout_bytes);
}

}  // namespace

std::expected<std::string, std::string> find_pandoc_binary() {
  return util::find_binary("GLYPHTIDE_PANDOC_PATH", "pandoc.exe", "pandoc", util::usual_install_candidates("pandoc"));
}

// Tolerates blank lines and a missing final line break. For "html\n\nlatex" the line ends are 4, 5
// and 11, the middle line is empty and skipped, and the result is html, latex.
std::vector<std::string> parse_format_list(std::string_view listing) {
  const std::string text = util::utf8_lossy(listing);
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a break; taking the text size as its end makes start pass the size
    // and stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string_view name = util::trim(std::string_view(text).substr(start, end - start));
    // Copied into an owned string, because the view points into the local text.
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

// Without a deadline the query gets a fresh probe limit; get_diagnostics passes its own so that
// its probes share one.
std::expected<std::vector<std::string>, std::string> get_supported_formats(const std::optional<std::string>& pandoc_path,
                                                                           std::optional<util::Deadline> deadline) {
  return list_formats(pandoc_path, "--list-output-formats", "Failed to get supported formats",
                      deadline.value_or(util::probe_deadline()));
}

std::expected<std::vector<std::string>, std::string> get_input_formats(const std::optional<std::string>& pandoc_path,
                                                                       std::optional<util::Deadline> deadline) {
  return list_formats(pandoc_path, "--list-input-formats", "Failed to get supported input formats",
                      deadline.value_or(util::probe_deadline()));
}

// Keys keep the order of these assignments because the type is ordered_json. An unknown version is
// written as null, so the key is present either way.
nlohmann::ordered_json PandocDiagnostics::serialize() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["path"] = path;
  j["version"] = version ? nlohmann::ordered_json(*version) : nlohmann::ordered_json(nullptr);
  j["majorVersion"] = major_version ? nlohmann::ordered_json(*major_version) : nlohmann::ordered_json(nullptr);
  j["inputFormats"] = input_formats;
  j["outputFormats"] = output_formats;
  j["warnings"] = warnings;
  return j;
}

std::expected<PandocDiagnostics, std::string> get_diagnostics(const std::optional<std::string>& pandoc_path) {
  auto pandoc = path_or_lookup(pandoc_path);
  if (!pandoc) return std::unexpected(pandoc.error());
  // The three probes together end within the probe time limit.
  const util::Deadline deadline = util::probe_deadline();
  auto out = util::run_command(*pandoc, {"--version"}, deadline);
  if (!out) return std::unexpected(out.error());

  PandocDiagnostics d;
  // The resolved path is stored and reused below, so the list queries ask the same program without
  // a second lookup.
  d.path = *pandoc;
  d.version = util::parse_version_word(util::utf8_lossy(out->stdout_bytes));
  if (d.version) d.major_version = util::major_version(*d.version);

  // A failing exit status does not end the diagnostics: whatever version was parsed is kept and
  // stderr becomes a warning, which may be blank.
  if (!out->status.success()) d.warnings.emplace_back(util::trim(util::utf8_lossy(out->stderr_bytes)));
  if (!d.major_version) d.warnings.emplace_back("Could not determine Pandoc version from --version output.");
  // A failed list leaves its formats empty and adds the cause, so one failing query does not hide
  // the other's answer.
  if (auto inputs = get_input_formats(d.path, deadline)) {
    d.input_formats = std::move(*inputs);
  } else {
    d.warnings.push_back("Could not list Pandoc input formats: " + inputs.error());
  }
  if (auto outputs = get_supported_formats(d.path, deadline)) {
    d.output_formats = std::move(*outputs);
  } else {
    d.warnings.push_back("Could not list Pandoc output formats: " + outputs.error());
  }
  // Major version 0 draws this warning, 1 and above do not. An unknown one is skipped, having been
  // reported above.
  if (d.major_version && *d.major_version < 1) {
    d.warnings.emplace_back("Pandoc version is older than the supported compatibility range.");
  }
  // Runs last so that it covers the warnings of every probe.
  util::keep_nonblank_lines(d.warnings);
  return d;
}

}  // namespace converter::pandoc_engine
