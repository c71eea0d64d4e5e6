// The cloud client is not part of this build yet: every call says so plainly.
#include "saas/saas.hpp"

#include <cstdlib>

namespace saas {

namespace {
const char* const kUnavailable = "Cloud OCR is not available in this build";
}

std::expected<std::string, std::string> perform_saas_ocr(const std::string&, const SaasOcrParams&) {
  return std::unexpected(std::string(kUnavailable));
}

bool has_api_key() { return false; }

std::expected<void, std::string> set_api_key(const std::string&) { return std::unexpected(std::string(kUnavailable)); }

std::expected<void, std::string> clear_api_key() { return std::unexpected(std::string(kUnavailable)); }

}  // namespace saas
