// The Paddle pipeline behind the OCR service: built once from the three files in the
// resource folder's "models/paddle", then used for any number of images on the OCR worker thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "ocr/input.hpp"

namespace ocr::paddle_engine {

struct Engine;  // owns the loaded models and the engine object
struct EngineDeleter {
  void operator()(Engine* e) const;
};
using EnginePtr = std::unique_ptr<Engine, EngineDeleter>;

// `resource_dir`: the application's resource folder.
std::expected<EnginePtr, std::string> init_engine(const std::filesystem::path& resource_dir);

// Prepares what a first page needs (see deltaread::engine::OcrEngine::warm_up).
std::expected<void, std::string> warm_up(const Engine& engine);

// The recognised regions as compact JSON: [{"text":"...","confidence":0.97},...] or [].
std::expected<std::string, std::string> perform_ocr_with_engine(const Engine& engine, const std::string& image_path);

}  // namespace ocr::paddle_engine
