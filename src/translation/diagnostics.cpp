// The ArgosDiagnostics record: the command, its interpreter, the package version and whether
// the installed languages can be listed.
#include "translation/argos_engine.hpp"
#include "translation/run_script.hpp"
#include "translation/scripts.hpp"
#include "util/text.hpp"

namespace translation::argos_engine {

// ordered_json keeps keys in order of insertion, so the order of these assignments is the order in
// the output.
nlohmann::ordered_json ArgosDiagnostics::serialize() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["argosPath"] = argos_path;
  j["pythonPath"] = python_path;
  j["version"] = version ? nlohmann::ordered_json(*version) : nlohmann::ordered_json(nullptr);
  j["capabilities"] = capabilities;
  j["warnings"] = warnings;
  return j;
}

// Runs two probes, the version script and the installed-language list, and turns each result into
// a capability or a warning.
std::expected<ArgosDiagnostics, std::string> get_diagnostics(const std::optional<std::string>& argos_path) {
  auto argos = argos_path_or_lookup(argos_path);
  if (!argos) return std::unexpected(argos.error());
  ArgosDiagnostics d;
  const std::string interpreter = resolve_argos_python(*argos);
  // The record's paths are made valid UTF-8 because JSON text has to be; the version probe still
  // runs the interpreter under its unchanged name.
  d.argos_path = util::utf8_lossy(*argos);
  d.python_path = util::utf8_lossy(interpreter);

  // Both probes together end within the probe time limit.
  const util::Deadline deadline = util::probe_deadline();
  static constexpr std::string_view kImport = "Could not import argostranslate: ";
  // Four outcomes in turn: the script could not be run, it ended with a failure status, it printed
  // nothing, or it printed the version. `out` stays in scope through the whole chain.
  if (auto out = run_script(interpreter, scripts::version, deadline); !out) {
    d.warnings.push_back(std::string(kImport) + out.error());
  } else if (!out->status.success()) {
    d.warnings.push_back(std::string(kImport) + std::string(util::trim(util::utf8_lossy(out->stderr_bytes))));
  } else if (const std::string text = util::utf8_lossy(out->stdout_bytes); util::trim(text).empty()) {
    d.warnings.push_back(std::string(kImport) + "Argos version command returned no output");
  } else {
    d.version = std::string(util::trim(text));
    d.capabilities.emplace_back("python-import");
  }

  // Only success matters here; the codes are not kept. This probe has whatever time the version
  // probe left.
  if (auto listed = installed_languages_by(d.argos_path, deadline)) {
    d.capabilities.emplace_back("list-installed-languages");
  } else {
    d.warnings.push_back("Could not list installed Argos languages: " + listed.error());
  }
  return d;
}

}  // namespace translation::argos_engine
