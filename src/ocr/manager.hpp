// The OCR service: one worker thread that owns the in-process engines and serves requests one at
// a time in arrival order. The handle is cheap to share; its calls block the calling (task)
// thread until the worker answers.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "saas/saas.hpp"

namespace ocr {

// Pushes an event to the page ("ocr-init-progress" with 10, 50, 100); failures are ignored.
using EmitFn = std::function<void(const std::string& event, const nlohmann::json& payload)>;

class OcrManager {
 public:
  // Starts the worker thread. Throws std::system_error when it cannot be started.
  OcrManager();

  // Body of `initialize_ocr`: (re)builds both in-process engines from `resource_dir`.
  std::expected<void, std::string> init(const std::filesystem::path& resource_dir, EmitFn emit) const;

  // Body of `ocr_image`: `engine` is the id as the page sent it ("paddleocr", "TESSERACT", ...).
  std::expected<std::string, std::string> ocr_image(const std::string& path, const std::string& engine,
                                                    const std::optional<std::string>& tesseract_path,
                                                    const std::optional<saas::SaasOcrParams>& saas_options) const;

  struct Channel;

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace ocr
