// The OCR service's side of the Paddle pipeline: builds it from the three files in
// "models/paddle" and turns its results into the JSON the page shows as cards.
#include "ocr/paddle_engine.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ocr/paddle_output.hpp"

#include "deltaread/debug.hpp"
#include "deltaread/engine.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace ocr::paddle_engine {

// Builds the recognition engine from its model files, runs it on an image path and serialises the
// regions it finds as a JSON array. init_engine() must succeed first, and the engine it returns is
// passed to warm_up() and perform_ocr_with_engine(). Confidences are formatted by hand: the
// shortest round-trip digits are taken in scientific form, and the decimal point is then placed
// again.
std::string format_confidence(float value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // "-d.ddde-XX"
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  std::erase(digits, '.');
  // atoi accepts the signed, zero-padded exponent. For 0.97 the text is "9.7e-01", giving digits
  // "97", exponent -1 and point 0, hence "0.97" below.
  const int exponent = std::atoi(sci.c_str() + e + 1);
  if (digits == "0") return sign + "0.0";
  // Position of the decimal point relative to the start of the digits.
  const int point = exponent + 1;
  const int n = static_cast<int>(digits.size());
  std::string out;
  // 0.00001 has point -4 and stays plain, while 0.0000025 has point -5 and becomes "2.5e-6". At
  // the upper end 1e15 is written out and 1e16 is not.
  if (point <= -5 || point > 16) {
    out = digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(point - 1);
  } else if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point < n) {
    // The point falls inside the digits: 12.5 gives "125" with point 2.
    out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  } else {
    // Whole values are padded with zeros: 100 gives "1" with point 3, so "100.0".
    out = digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
  }
  return sign + out;
}

std::string write_output_json(const std::vector<PaddleOutputItem>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += "{\"text\":" + util::json_string(items[i].text) + ",\"confidence\":" + format_confidence(items[i].confidence) + "}";
  }
  return out + "]";
}

struct Engine {
  deltaread::engine::OcrEngine engine;
};
// Defined here because delete needs the complete Engine, which the header only declares.
void EngineDeleter::operator()(Engine* e) const { delete e; }

std::expected<void, std::string> warm_up(const Engine& engine) { return engine.engine.warm_up(); }

std::expected<EnginePtr, std::string> init_engine(const std::filesystem::path& resource_dir) {
  const std::filesystem::path folder = resource_dir / "models" / "paddle";
  const std::filesystem::path det = folder / "det.onnx", rec = folder / "rec.onnx", keys = folder / "ppocr_keys_v1.txt";
  // Checked before building so that the error names the first absent path.
  for (const auto* p : {&det, &rec, &keys}) {
    struct stat st;
    if (::stat(p->c_str(), &st) != 0) return std::unexpected("Required path not found: " + deltaread::quote(*p));
  }
  util::log_line("[PaddleEngine] Building OCR engine...");
  auto built = deltaread::engine::OcrEngineBuilder().det_model_path(det).rec_model_path(rec).dictionary_path(keys).build();
  if (!built) return std::unexpected("Failed to initialize PaddleOCR engine: " + built.error().message);
  util::log_line("[PaddleEngine] OCR engine built successfully");
  return EnginePtr(new Engine{std::move(*built)});
}

std::expected<std::string, std::string> perform_ocr_with_engine(const Engine& engine, const std::string& image_path) {
  auto results = engine.engine.run_from_path(image_path);
  if (!results) return std::unexpected("Failed to perform OCR: " + results.error().message);
  std::vector<PaddleOutputItem> items;
  items.reserve(results->size());
  // The texts are moved out, as the results are not used again; no regions at all is a success and
  // yields "[]".
  for (auto& r : *results) items.push_back({std::move(r.text), r.confidence});
  return write_output_json(items);
}

}  // namespace ocr::paddle_engine
