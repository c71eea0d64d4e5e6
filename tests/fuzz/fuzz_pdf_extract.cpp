// PDF extraction from an untrusted file: the text layer of every page and the images on them.
// Each image the extractor hands over is decoded as the recognisers would decode it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/imaging.hpp"
#include "ocr/pdf.hpp"
#include "util/file.hpp"

namespace {

std::string g_path;  // the input file, rewritten for every run

std::expected<std::string, std::string> recognize(const ocr::OcrInput& input) {
  const auto* bytes = std::get_if<ocr::OcrInputBytes>(&input);
  if (!bytes) std::abort();  // the extractor hands over bytes only
  auto image = imaging::decode_memory(std::span<const uint8_t>(bytes->bytes.data(), bytes->bytes.size()));
  if (!image) return std::unexpected(image.error());
  return std::string("text");
}

}  // namespace

// GCC's comparison tracing also reports floating-point comparisons, which libFuzzer does not
// take: they are dropped.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/fuzz_pdf_extract.XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_path = std::string(folder) + "/input.pdf";
  std::atexit([] { std::filesystem::remove_all(std::filesystem::path(g_path).parent_path()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!util::write_file(g_path, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
  (void)ocr::pdf::extract_pdf_content(g_path, recognize);
  return 0;
}
