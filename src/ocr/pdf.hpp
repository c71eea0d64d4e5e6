// Text of a PDF document: each page's text layer, and the text recognised in its images.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "ocr/input.hpp"

namespace ocr::pdf {

// Recognises one image handed over as encoded bytes (JPEG, JPEG 2000 or PNG).
using ImageRecognizer = std::function<std::expected<std::string, std::string>(const OcrInput&)>;

// For every page in order: "--- Page N ---\n", the page's text and "\n" when the text layer
// gave one, then "\n[Image J Text]\n<text>\n" for each image J whose recognition gave a text
// that is not blank. Fails only when the file cannot be read ("Failed to read PDF: {}") or
// parsed ("Failed to parse PDF: {}"); problems with pages, text or images only drop those.
std::expected<std::string, std::string> extract_pdf_content(const std::string& path, const ImageRecognizer& recognize);

// Largest page image, in pixels, that is decoded and re-encoded; larger ones are skipped.
inline constexpr unsigned long long kMaxImagePixels = 1ull << 28;

}  // namespace ocr::pdf
