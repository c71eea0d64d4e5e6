// Argos Translate, used through its own Python interpreter: the lookup of its command, the
// choice of interpreter, the language lists, the diagnostics record and the translation of a
// text. Each operation runs one of the scripts embedded beside this code.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace translation::argos_engine {

// "argos-translate" on the search path (looked up in-process), then, when HOME is set, the
// usual install locations. Failure: "Argos Translate not found".
std::expected<std::string, std::string> find_argos_binary();

// The interpreter named by the first line of the file at `argos_path` when that line is a
// Python interpreter line, else "python3" or "python" beside it, else the bare "python3".
std::string resolve_argos_python(const std::string& argos_path);

// The interpreter an interpreter line names ("#!/usr/bin/env python3" gives "python3");
// nothing when the line is no Python interpreter line.
std::optional<std::string> interpreter_from_line(std::string_view first_line);

// The codes of the downloadable packages (the index is refreshed first) and of the installed ones.
std::expected<std::vector<std::string>, std::string> get_available_languages(const std::optional<std::string>& argos_path);
// A probe of the local installation: the interpreter is stopped after the probe time limit.
std::expected<std::vector<std::string>, std::string> get_installed_languages(const std::optional<std::string>& argos_path);

// What a language-list script printed on standard output, after it ended with status 0: the
// codes between the commas, or its "Error:" line as the error.
std::expected<std::vector<std::string>, std::string> parse_language_output(std::string_view stdout_bytes);

struct ArgosDiagnostics {
  std::string argos_path;
  std::string python_path;
  std::optional<std::string> version;
  std::vector<std::string> capabilities;
  std::vector<std::string> warnings;

  // All five keys in their fixed order, null for an absent version.
  nlohmann::ordered_json serialize() const;
};

// Fails only when no path is given and Argos Translate is not found; every probe that fails
// becomes a warning.
std::expected<ArgosDiagnostics, std::string> get_diagnostics(const std::optional<std::string>& argos_path);

// The translation script with the two language codes placed in it as base64 of their UTF-8
// bytes; it reads the text from its standard input.
std::string translation_script(std::string_view from_code, std::string_view to_code);

// The translation, or the error, that a finished run of the translation script gives.
std::expected<std::string, std::string> parse_translation_output(bool success, std::string_view stdout_bytes,
                                                                 std::string_view stderr_bytes);

// Translates `text`; `on_progress` receives the percentage text of each download progress line
// as soon as it is read.
std::expected<std::string, std::string> perform_translation(const std::string& text, const std::string& from_code,
                                                            const std::string& to_code,
                                                            const std::optional<std::string>& argos_path,
                                                            const std::function<void(const std::string&)>& on_progress);

}  // namespace translation::argos_engine
