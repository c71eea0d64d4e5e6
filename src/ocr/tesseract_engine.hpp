// Tesseract as a child process, and its diagnostics record.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

namespace ocr::tesseract_engine {

std::expected<std::string, std::string> find_tesseract_binary();

// The diagnostics record as the page receives it (keys in their fixed order).
std::expected<nlohmann::ordered_json, std::string> get_diagnostics(const std::optional<std::string>& program_path);

}  // namespace ocr::tesseract_engine
