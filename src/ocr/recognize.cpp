/*
 * Routes one image to the engine chosen in the request and returns its text or an error message.
 * One engine takes the input as it is and is served first; the others get a path, for which
 * in-memory bytes are first written to a temporary file. A missing engine slot or an unsupported
 * platform gives an error, not an exception.
 */
#include "ocr/recognize.hpp"

#include <span>

#include "ocr/temp_file.hpp"
#include "ocr/tesseract_engine.hpp"

namespace ocr {

namespace {

// Merges several lambdas into one callable for std::visit. Every alternative of OcrEngine needs a
// matching lambda with the same return type, so adding an engine without one here fails to
// compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

using Result = std::expected<std::string, std::string>;

Result fail(const char* message) { return std::unexpected(std::string(message)); }

}  // namespace

Result recognize_image(const OcrInput& input, const OcrEngine& engine, const std::optional<std::string>& tesseract_path,
                       const EngineSlots& slots) {
  // Returning before the temporary file is made keeps in-memory images off the disk for this
  // engine.
  if (std::holds_alternative<engine::Zeln>(engine)) {
    if (!slots.zeln) return fail("ZELN engine not initialized");
    return zeln_engine::perform_ocr_with_engine(*slots.zeln, input);
  }
  if (std::holds_alternative<engine::WindowsNative>(engine)) {
    return fail("Windows Native OCR is not supported on this platform");
  }

  // Every other engine reads a file. Bytes get a temporary one named after their format, so
  // that engines which pick their decoder by extension read JPEG data as JPEG.
  std::optional<TempFileGuard> temp;
  std::string path;
  if (const auto* bytes = std::get_if<OcrInputBytes>(&input)) {
    const std::span<const unsigned char> data(bytes->bytes);
    auto guard = TempFileGuard::create(data, image_extension_for(data));
    if (!guard) return std::unexpected(guard.error());
    // The move leaves `guard` empty, so its destructor at the end of this block does not delete
    // the file. `temp` sits outside the block to keep the file alive through the engine call.
    temp.emplace(std::move(*guard));
    path = temp->path_text();
  } else {
    path = std::get<OcrInputPath>(input).path;
  }

  // `temp`, if any, is deleted when this returns, whatever the result.
  return std::visit(
      Overload{
          [](const engine::Zeln&) { return fail("ZELN engine not initialized"); },  // handled above
          [](const engine::WindowsNative&) { return fail("Windows Native OCR is not supported on this platform"); },
          [&](const engine::PaddleOcr&) -> Result {
            // The slot stays empty until the engine is built, so it is tested before being
            // dereferenced.
            if (!slots.paddle) return fail("PaddleOCR engine not initialized");
            return paddle_engine::perform_ocr_with_engine(*slots.paddle, path);
          },
          [&](const engine::Tesseract&) { return tesseract_engine::perform_ocr(path, tesseract_path); },
          [](const engine::MacosNative&) { return fail("MacOS Native OCR is not supported on this platform"); },
          [](const engine::AndroidNative&) { return fail("Android native OCR is only available on Android devices"); },
          [](const engine::IosNative&) { return fail("iOS native OCR is only available on iOS devices"); },
          [&](const engine::Saas& s) { return saas::perform_saas_ocr(path, s.params); },
      },
      engine);
}

}  // namespace ocr
