// The engine dispatch of one recognition, shared by the worker and by PDF extraction.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "ocr/input.hpp"
#include "ocr/paddle_engine.hpp"
#include "ocr/zeln_engine.hpp"
#include "saas/saas.hpp"

namespace ocr {

// The engine of one request. The platform-native ones are never chosen by the page on this
// platform; each still answers with its own message.
namespace engine {
struct Zeln {};
struct PaddleOcr {};
struct Tesseract {};
struct WindowsNative {};
struct MacosNative {};
struct AndroidNative {};
struct IosNative {};
struct Saas {
  saas::SaasOcrParams params;
};
}  // namespace engine

using OcrEngine = std::variant<engine::Zeln, engine::PaddleOcr, engine::Tesseract, engine::WindowsNative,
                               engine::MacosNative, engine::AndroidNative, engine::IosNative, engine::Saas>;

// The in-process engines, owned by the worker thread; empty until built.
struct EngineSlots {
  zeln_engine::EnginePtr zeln;
  paddle_engine::EnginePtr paddle;
};

// Recognises one image with `engine`. Bytes go to the simple engine from memory; every other
// engine reads a temporary file that is deleted again before this returns.
std::expected<std::string, std::string> recognize_image(const OcrInput& input, const OcrEngine& engine,
                                                        const std::optional<std::string>& tesseract_path,
                                                        const EngineSlots& slots);

}  // namespace ocr
