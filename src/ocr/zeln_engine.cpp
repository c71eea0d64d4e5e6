// The simple engine behind the OCR service: the two models from the resource folder, and the
// image path from encoded bytes to joined text lines.
#include "ocr/zeln_engine.hpp"

#include <sys/stat.h>

#include <new>

#include "imaging/imaging.hpp"
#include "nn/nn.hpp"
#include "util/text.hpp"
#include "zeln/engine.hpp"

namespace ocr::zeln_engine {

struct Engine {
  zeln::OcrEngine engine;
};
void EngineDeleter::operator()(Engine* e) const { delete e; }

namespace {

bool metadata_readable(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Rec. 709 luma in integers, truncated; alpha is dropped. Returned as packed grey RGB.
std::vector<uint8_t> grey_rgb(const imaging::Image& img) {
  const size_t n = static_cast<size_t>(img.width) * img.height;
  std::vector<uint8_t> out(n * 3);
  const uint8_t* p = img.data.data();
  for (size_t i = 0; i < n; ++i, p += img.channels) {
    uint8_t g;
    if (img.channels >= 3)
      g = static_cast<uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
    else
      g = p[0];
    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = g;
  }
  return out;
}

constexpr uint32_t kUpscaleBelow = 1500;

std::expected<std::string, std::string> recognise(const zeln::OcrEngine& engine, const OcrInput& input) {
  std::expected<imaging::Image, std::string> decoded;
  if (const auto* bytes = std::get_if<OcrInputBytes>(&input)) {
    decoded = imaging::decode_memory(bytes->bytes);
    if (!decoded) return std::unexpected("Failed to load image from memory: " + decoded.error());
  } else {
    decoded = imaging::decode_file(std::get<OcrInputPath>(input).path);
    if (!decoded) return std::unexpected("Failed to load image: " + decoded.error());
  }
  imaging::Image img = std::move(*decoded);
  if (img.width < kUpscaleBelow || img.height < kUpscaleBelow)
    img = imaging::resize_lanczos3(img, img.width * 2, img.height * 2);

  const uint32_t width = img.width, height = img.height;
  std::vector<uint8_t> rgb = grey_rgb(img);
  img = {};

  auto prepared = [&]() -> std::expected<zeln::PreparedInput, std::string> {
    auto source = zeln::preprocess::ImageSource::from_bytes(rgb, width, height);
    if (!source) return std::unexpected("Failed to convert image: " + source.error().message);
    auto page = engine.prepare_input(*source);
    if (!page) return std::unexpected("Failed to prepare image: " + page.error());
    return std::move(*page);
  }();
  std::vector<uint8_t>().swap(rgb);  // only the prepared page is read from here on
  if (!prepared) return std::unexpected(prepared.error());
  auto words = engine.detect_words(*prepared);
  if (!words) return std::unexpected("Failed to detect text: " + words.error());
  const auto lines = engine.find_text_lines(*prepared, *words);
  auto texts = engine.recognize_text(*prepared, lines);
  if (!texts) return std::unexpected("Failed to recognize text: " + texts.error());

  std::string out;
  bool first = true;
  for (const auto& line : *texts) {
    if (!line) continue;
    if (!first) out += '\n';
    out += line->text();
    first = false;
  }
  return out;
}

}  // namespace

std::expected<EnginePtr, std::string> init_engine(const std::filesystem::path& resource_dir) {
  const std::filesystem::path models = resource_dir / "models";
  const std::filesystem::path detection = models / "text-detection.onnx";
  const std::filesystem::path recognition = models / "text-recognition.onnx";
  for (const auto& path : {detection, recognition})
    if (!metadata_readable(path)) return std::unexpected("Required path not found: " + util::debug_string(path.native()));
  try {
    auto det = nn::Model::load(detection.string());
    if (!det) return std::unexpected("Failed to load detection model: " + det.error());
    auto rec = nn::Model::load(recognition.string());
    if (!rec) return std::unexpected("Failed to load recognition model: " + rec.error());
    zeln::EngineOptions options;
    options.detection_model = std::move(*det);
    options.recognition_model = std::move(*rec);
    options.decode = zeln::BeamDecode{10};
    auto engine = zeln::OcrEngine::create(std::move(options));
    if (!engine) return std::unexpected("Failed to initialize OCR engine: " + engine.error());
    return EnginePtr(new Engine{std::move(*engine)});
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Failed to initialize OCR engine: out of memory"));
  }
}

std::expected<std::string, std::string> perform_ocr_with_engine(const Engine& engine, const OcrInput& input) {
  try {
    return recognise(engine.engine, input);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Failed to recognize text: out of memory"));
  }
}

}  // namespace ocr::zeln_engine
