// Translation of one text by the embedded translation script, with download progress.
#include "translation/argos_engine.hpp"
#include "translation/run_script.hpp"
#include "translation/scripts.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace translation::argos_engine {

namespace {

void fill_hole(std::string& script, std::string_view hole, std::string_view value) {
  const size_t at = script.find(hole);
  if (at != std::string::npos) script.replace(at, hole.size(), util::base64_encode(value));
}

// The last line of `text`: a final line feed opens no further line; empty text has no line.
std::string_view last_line(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  const size_t nl = text.rfind('\n');
  return nl == std::string_view::npos ? text : text.substr(nl + 1);
}

}  // namespace

std::string translation_script(std::string_view from_code, std::string_view to_code) {
  std::string script(scripts::translate);
  // Base64 holds no "@", so a filled hole never forms the next one.
  fill_hole(script, "@FROM_CODE@", from_code);
  fill_hole(script, "@TO_CODE@", to_code);
  return script;
}

std::expected<std::string, std::string> parse_translation_output(bool success, std::string_view stdout_bytes,
                                                                 std::string_view stderr_bytes) {
  const std::string out = util::utf8_lossy(stdout_bytes);
  if (!success) {
    const std::string_view shown = util::trim(out);
    if (!shown.empty() && !shown.starts_with("DOWNLOAD_PROGRESS")) return std::unexpected(std::string(shown));
    return std::unexpected(util::utf8_lossy(stderr_bytes));
  }
  const std::string_view line = util::trim(last_line(out));
  auto bytes = util::base64_decode(line);
  if (!bytes) return std::string(line);
  if (auto bad = util::utf8_error(*bytes)) return std::unexpected("Failed to decode UTF-8: " + *bad);
  return std::move(*bytes);
}

std::expected<std::string, std::string> perform_translation(const std::string& text, const std::string& from_code,
                                                            const std::string& to_code,
                                                            const std::optional<std::string>& argos_path,
                                                            const std::function<void(const std::string&)>& on_progress) {
  auto argos = argos_path_or_lookup(argos_path);
  if (!argos) return std::unexpected(argos.error());
  const std::string interpreter = resolve_argos_python(*argos);
  // The text goes on standard input: on the command line a long one would exceed the system's
  // limit on the length of one argument.
  auto out = util::run_command_streaming(interpreter, {"-c", translation_script(from_code, to_code)},
                                         {{"PYTHONIOENCODING", "utf-8"}}, on_progress, text);
  if (!out) return std::unexpected("Failed to run translation script: " + out.error());
  return parse_translation_output(out->status.success(), out->stdout_bytes, out->stderr_bytes);
}

}  // namespace translation::argos_engine
