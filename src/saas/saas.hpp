// The cloud OCR client as the rest of the program sees it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace saas {

// Cloud options of one recognition request, filled from the page's SaasOptions unchanged.
struct SaasOcrParams {
  std::string base_url;
  std::string provider_id;
  std::optional<uint64_t> timeout_ms;
};

// Recognises one image file with the cloud service (blocks until done).
std::expected<std::string, std::string> perform_saas_ocr(const std::string& image_path, const SaasOcrParams& params);

bool has_api_key();
std::expected<void, std::string> set_api_key(const std::string& key);
std::expected<void, std::string> clear_api_key();

}  // namespace saas
