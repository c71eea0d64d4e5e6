// The simple engine behind the OCR service: built once from the two model files in the
// resource folder's "models", then used for any number of images on the OCR worker thread.
#pragma once

#include <cstdint>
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

// Pixels of the page the engine works on at most (a side of about 5800 when square). The page
// is held in a few forms of a few bytes per pixel each, so this bounds the memory of one
// request; the detector sees every page at its fixed input size, so more pixels would buy
// nothing there.
inline constexpr uint64_t kMaxPagePixels = uint64_t{1} << 25;

struct PageSize {
  uint32_t width = 0, height = 0;
  bool operator==(const PageSize&) const = default;
};
// The size a decoded picture is brought to: twice its size when a side is below 1500 pixels,
// as it is otherwise; scaled down, keeping its proportions, to fit kMaxPagePixels when larger.
PageSize page_size(uint32_t width, uint32_t height);

// Prepares what the first page needs (see zeln::OcrEngine::warm_up).
std::expected<void, std::string> warm_up(const Engine& engine);

// Recognised lines joined by "\n"; may be empty.
std::expected<std::string, std::string> perform_ocr_with_engine(const Engine& engine, const OcrInput& input);

}  // namespace ocr::zeln_engine
