// Tesseract as a child process, and its diagnostics record.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/text.hpp"

namespace ocr::tesseract_engine {

// GLYPHTIDE_TESSERACT_PATH, then the usual install locations, then the search path.
std::expected<std::string, std::string> find_tesseract_binary();

// Recognises one image file with English data; `program_path` is used unchecked when given.
// Whatever the program prints, trimmed; "(No text detected in image)" when that is empty.
std::expected<std::string, std::string> perform_ocr(const std::string& image_path,
                                                    const std::optional<std::string>& program_path);

// The diagnostics record as the page receives it (keys in their fixed order).
std::expected<nlohmann::ordered_json, std::string> get_diagnostics(const std::optional<std::string>& program_path);

// The first word of `text` that, stripped of surrounding punctuation and one leading "v",
// starts with an ASCII digit ("tesseract v5.0.0-alpha" gives "5.0.0-alpha").
std::optional<std::string> parse_tesseract_version(const std::string& text);

// Drops, in place, every entry that is empty after white space is trimmed.
using util::keep_nonblank_lines;

}  // namespace ocr::tesseract_engine
