// The language codes of the downloadable and of the installed language packages.
#include "translation/argos_engine.hpp"
#include "translation/run_script.hpp"
#include "translation/scripts.hpp"
#include "util/text.hpp"

namespace translation::argos_engine {

namespace {

// The path shared by both lists: find the command, choose its interpreter, run the script, read
// its output. The first step that fails gives the error. Without a deadline the script may run as
// long as it needs.
std::expected<std::vector<std::string>, std::string> list_languages(const std::optional<std::string>& argos_path,
                                                                    std::string_view script,
                                                                    std::optional<util::Deadline> deadline) {
  auto argos = argos_path_or_lookup(argos_path);
  if (!argos) return std::unexpected(argos.error());
  auto out = run_script(resolve_argos_python(*argos), script, deadline);
  if (!out) return std::unexpected(out.error());
  // With a failure status the error is what the script wrote to standard error; an "Error:" line
  // on standard output is looked at only after status 0.
  if (!out->status.success()) return std::unexpected(util::utf8_lossy(out->stderr_bytes));
  return parse_language_output(out->stdout_bytes);
}

}  // namespace

// Fails only when the command could not be run to its end. A script that ran and ended with a
// failure status still counts as a result, so callers check the status themselves.
std::expected<util::ProcessOutput, std::string> run_script(const std::string& interpreter, std::string_view script,
                                                           std::optional<util::Deadline> deadline) {
  auto out = util::run_command(interpreter, {"-c", std::string(script)}, deadline);
  if (!out) return std::unexpected("Failed to run python script: " + out.error());
  return out;
}

std::expected<std::vector<std::string>, std::string> parse_language_output(std::string_view stdout_bytes) {
  const std::string text = util::utf8_lossy(stdout_bytes);
  const std::string_view line = util::trim(text);
  if (line.starts_with("Error:")) return std::unexpected(std::string(line));
  std::vector<std::string> codes;
  // No output means no packages: an empty list, not a list with one empty code.
  if (line.empty()) return codes;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    // For "en,de" the first round takes 2 characters from 0, and the second starts at 3 and finds
    // no comma. The count is then far too large, and substr cuts it at the end of the text, giving
    // "de". Codes are not trimmed one by one, and "en,,de" yields an empty one.
    codes.emplace_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return codes;
}

std::expected<std::vector<std::string>, std::string> get_available_languages(const std::optional<std::string>& argos_path) {
  // The index of downloadable packages may come over the network: no probe's time limit here.
  return list_languages(argos_path, scripts::available_languages, std::nullopt);
}

// Takes the deadline from the caller so that get_diagnostics can spread one time limit over two
// probes.
std::expected<std::vector<std::string>, std::string> installed_languages_by(const std::optional<std::string>& argos_path,
                                                                            util::Deadline deadline) {
  return list_languages(argos_path, scripts::installed_languages, deadline);
}

std::expected<std::vector<std::string>, std::string> get_installed_languages(const std::optional<std::string>& argos_path) {
  return installed_languages_by(argos_path, util::probe_deadline());
}

}  // namespace translation::argos_engine
