// Argos Translate, run through its Python interpreter as a child process.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace translation {

// "argos-translate" on the search path (looked up in-process), then, when HOME is set, the
// usual install locations. Failure: "Argos Translate not found".
std::expected<std::string, std::string> find_argos_binary();

// The ArgosDiagnostics record (keys in their fixed order).
std::expected<nlohmann::ordered_json, std::string> get_diagnostics(const std::optional<std::string>& argos_path);

std::expected<std::vector<std::string>, std::string> get_translation_languages(
    const std::optional<std::string>& argos_path);
std::expected<std::vector<std::string>, std::string> get_installed_translation_languages(
    const std::optional<std::string>& argos_path);

// `on_progress` receives the percentage text of each model-download progress line.
std::expected<std::string, std::string> translate_text(const std::string& text, const std::string& from_lang,
                                                       const std::string& to_lang,
                                                       const std::optional<std::string>& argos_path,
                                                       const std::function<void(const std::string&)>& on_progress);

}  // namespace translation
