#pragma once

#include <string>
#include <variant>
#include <vector>

namespace ocr {

// What one recognition works on: a file path from the page, or encoded image bytes taken out
// of a PDF page.
struct OcrInputPath {
  std::string path;
};
struct OcrInputBytes {
  std::vector<unsigned char> bytes;
};
using OcrInput = std::variant<OcrInputPath, OcrInputBytes>;

}  // namespace ocr
