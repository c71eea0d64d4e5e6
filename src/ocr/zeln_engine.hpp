// The simple engine behind the OCR service: built once from the two model files in the
// resource folder's "models", then used for any number of images on the OCR worker thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "ocr/input.hpp"

namespace ocr::zeln_engine {

struct Engine;  // owns the loaded models and the engine object
struct EngineDeleter {
  void operator()(Engine* e) const;
};
using EnginePtr = std::unique_ptr<Engine, EngineDeleter>;

// `resource_dir`: the application's resource folder.
std::expected<EnginePtr, std::string> init_engine(const std::filesystem::path& resource_dir);

// Recognised lines joined by "\n"; may be empty.
std::expected<std::string, std::string> perform_ocr_with_engine(const Engine& engine, const OcrInput& input);

}  // namespace ocr::zeln_engine
