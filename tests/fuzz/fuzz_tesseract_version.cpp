// The reader of Tesseract's version output on untrusted bytes.
#include <cstdlib>
#include <string>

#include "ocr/tesseract_engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto version = ocr::tesseract_engine::parse_tesseract_version(std::string(reinterpret_cast<const char*>(data), size));
  if (version && (version->empty() || (*version)[0] < '0' || (*version)[0] > '9')) std::abort();
  return 0;
}
