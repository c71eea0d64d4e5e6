/*
 * Runs the tesseract program as a child process, once per image for recognition and once with
 * --version for diagnostics. Both entry points first settle which program to run, then turn its
 * exit status and output into a result. Recognition treats a failed exit as an error, while
 * diagnostics records it as a warning and still returns a record.
 */
#include "ocr/tesseract_engine.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/finder.hpp"
#include "util/log.hpp"
#include "util/process.hpp"
#include "util/text.hpp"
#include "util/version.hpp"

namespace ocr::tesseract_engine {

namespace {

// Returned as a successful result, so callers cannot tell it from recognised text except by
// comparing.
const char* const kNoText = "(No text detected in image)";
const char* const kNoVersion = "Could not determine Tesseract version from --version output.";

// The exit status in the usual words: "exit status: 1", "signal: 9 (SIGKILL)".
std::string status_text(const util::ExitStatus& status) {
  if (status.exited) return "exit status: " + std::to_string(status.code);
  std::string out = "signal: " + std::to_string(status.signal);
  // sigabbrev_np gives the name without "SIG", or null for an unknown signal, in which case only
  // the number is shown.
  if (const char* abbrev = sigabbrev_np(status.signal)) out += std::string(" (SIG") + abbrev + ")";
  return out;
}

// A given path is used as it stands, with no check here; the search runs only when there is none.
std::expected<std::string, std::string> program_or_lookup(const std::optional<std::string>& program_path) {
  if (program_path) return *program_path;
  return find_tesseract_binary();
}

}  // namespace

std::expected<std::string, std::string> find_tesseract_binary() {
  return util::find_binary("GLYPHTIDE_TESSERACT_PATH", "tesseract.exe", "tesseract",
                           util::usual_install_candidates("tesseract"));
}

std::expected<std::string, std::string> perform_ocr(const std::string& image_path,
                                                    const std::optional<std::string>& program_path) {
  auto program = program_or_lookup(program_path);
  if (!program) return std::unexpected(program.error());

  util::log_line("glyphtide: Using Tesseract at: " + *program, util::LogStream::err);
  util::log_line("glyphtide: Image path: " + image_path, util::LogStream::err);

  // A path that begins with "-" would be read as an option; "./-x.png" names the same file.
  const std::string image_arg = image_path.starts_with('-') ? "./" + image_path : image_path;
  // The "-" after the image makes tesseract write the text to standard output. Arguments are
  // passed as a list, so spaces in the path need no quoting.
  auto out = util::run_command(*program, {image_arg, "-", "-l", "eng", "--dpi", "150", "--psm", "3", "--oem", "3"});
  if (!out) return std::unexpected(out.error());

  // Invalid bytes are tolerated here because this text serves only logs and messages. The
  // recognised text below must be valid UTF-8 instead.
  const std::string err_text = util::utf8_lossy(out->stderr_bytes);
  util::log_line("glyphtide: Tesseract status: " + status_text(out->status), util::LogStream::err);
  util::log_line("glyphtide: Tesseract stderr: " + err_text, util::LogStream::err);
  util::log_line("glyphtide: Tesseract stdout len: " + std::to_string(out->stdout_bytes.size()), util::LogStream::err);

  // Checked before the output is looked at, so text printed by a failed run is never returned.
  if (!out->status.success()) return std::unexpected("Tesseract failed: " + err_text);
  if (auto bad = util::utf8_error(out->stdout_bytes)) {
    return std::unexpected("Invalid UTF-8 output from tesseract: " + *bad);
  }
  const std::string_view trimmed = util::trim(out->stdout_bytes);
  if (trimmed.empty()) return std::string(kNoText);
  // `trimmed` is a view into the output buffer, so the result has to be a copy.
  return std::string(trimmed);
}

std::expected<nlohmann::ordered_json, std::string> get_diagnostics(const std::optional<std::string>& program_path) {
  auto program = program_or_lookup(program_path);
  if (!program) return std::unexpected(program.error());
  // An error here means that the command gave no result at all. A run that ends with a failure
  // status goes on and becomes a warning below. The deadline limits how long the probe may take.
  auto out = util::run_command(*program, {"--version"}, util::probe_deadline());
  if (!out) return std::unexpected(out.error());

  const std::string std_out = util::utf8_lossy(out->stdout_bytes);
  const std::string std_err = util::utf8_lossy(out->stderr_bytes);
  std::optional<std::string> version = parse_tesseract_version(std_out);
  // Standard error is searched only when standard output held no version.
  if (!version) version = parse_tesseract_version(std_err);
  const std::optional<uint32_t> major = version ? util::major_version(*version) : std::nullopt;

  std::vector<std::string> warnings;
  if (!out->status.success()) warnings.emplace_back(util::trim(std_err));
  // Tests the major number, not the version, so a version without a readable major number is still
  // recorded but comes with this warning.
  if (!major) warnings.emplace_back(kNoVersion);
  util::keep_nonblank_lines(warnings);

  nlohmann::ordered_json record;
  // The JSON library throws on invalid UTF-8 when it serialises a string, so the path is converted
  // first. ordered_json keeps the keys in the order they are set here.
  record["path"] = util::utf8_lossy(*program);
  // Both branches are spelled as JSON values because the conditional operator needs a common type.
  // An unknown version becomes null, so the key is still present.
  record["version"] = version ? nlohmann::ordered_json(*version) : nlohmann::ordered_json(nullptr);
  record["majorVersion"] = major ? nlohmann::ordered_json(*major) : nlohmann::ordered_json(nullptr);
  record["warnings"] = warnings;
  return record;
}

std::optional<std::string> parse_tesseract_version(const std::string& input) { return util::parse_version_word(input); }

}  // namespace ocr::tesseract_engine
