// The simple engine behind the OCR service: the two models from the resource folder, and the
// image path from encoded bytes to joined text lines.
#include "ocr/zeln_engine.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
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

// Rec. 709 luma in integers, truncated; alpha is dropped.
uint8_t luma(const uint8_t* p, uint32_t channels) {
  if (channels >= 3) return static_cast<uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
  return p[0];
}

// The luma of every pixel as a one-channel picture.
imaging::Image grey(const imaging::Image& img) {
  imaging::Image out(img.width, img.height, 1);
  const uint8_t* p = img.data.data();
  for (uint8_t& g : out.data) {
    g = luma(p, img.channels);
    p += img.channels;
  }
  return out;
}

constexpr uint32_t kUpscaleBelow = 1500;

// Twice the size when a side is below the threshold, else the size itself.
uint64_t enlargement(uint32_t width, uint32_t height) {
  return width < kUpscaleBelow || height < kUpscaleBelow ? 2 : 1;
}

// The decoded picture at its page size, as one grey channel. A picture beyond the pixel budget is
// made grey before it is scaled down, so that the resize's working rows hold one channel, not
// three or four.
imaging::Image to_page_size(imaging::Image img) {
  const PageSize size = page_size(img.width, img.height);
  if (size.width != img.width || size.height != img.height) {
    const uint64_t scale = enlargement(img.width, img.height);
    if (uint64_t{img.width} * scale * img.height * scale > kMaxPagePixels) img = grey(img);
    img = imaging::resize_lanczos3(img, size.width, size.height);
  }
  return img.channels == 1 ? std::move(img) : grey(img);
}

std::expected<std::string, std::string> recognise(const zeln::OcrEngine& engine, const OcrInput& input) {
  std::expected<imaging::Image, std::string> decoded;
  if (const auto* bytes = std::get_if<OcrInputBytes>(&input)) {
    decoded = imaging::decode_memory(bytes->bytes);
    if (!decoded) return std::unexpected("Failed to load image from memory: " + decoded.error());
  } else {
    decoded = imaging::decode_file(std::get<OcrInputPath>(input).path);
    if (!decoded) return std::unexpected("Failed to load image: " + decoded.error());
  }
  imaging::Image img = to_page_size(std::move(*decoded));

  auto prepared = [&]() -> std::expected<zeln::PreparedInput, std::string> {
    auto source = zeln::preprocess::ImageSource::from_bytes(img.data, img.width, img.height);
    if (!source) return std::unexpected("Failed to convert image: " + source.error().message);
    auto page = engine.prepare_input(*source);
    if (!page) return std::unexpected("Failed to prepare image: " + page.error());
    return std::move(*page);
  }();
  img = {};  // only the prepared page is read from here on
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

PageSize page_size(uint32_t width, uint32_t height) {
  const uint64_t scale = enlargement(width, height);
  const uint64_t w = width * scale, h = height * scale;
  if (w * h <= kMaxPagePixels) return {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  // Both sides by the same factor, rounded down so the product stays within the budget; a side
  // that would vanish keeps one pixel and the other takes what is left.
  const double fit = std::sqrt(static_cast<double>(kMaxPagePixels) / (static_cast<double>(width) * height));
  const uint64_t fw = std::clamp<uint64_t>(static_cast<uint64_t>(width * fit), 1, kMaxPagePixels);
  const uint64_t fh = std::clamp<uint64_t>(static_cast<uint64_t>(height * fit), 1, kMaxPagePixels / fw);
  return {static_cast<uint32_t>(std::min(fw, kMaxPagePixels / fh)), static_cast<uint32_t>(fh)};
}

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

std::expected<void, std::string> warm_up(const Engine& engine) { return engine.engine.warm_up(); }

std::expected<std::string, std::string> perform_ocr_with_engine(const Engine& engine, const OcrInput& input) {
  try {
    return recognise(engine.engine, input);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Failed to recognize text: out of memory"));
  }
}

}  // namespace ocr::zeln_engine
