// Placeholder until the engine is part of the build: initialisation reports that it is missing.
#include "ocr/zeln_engine.hpp"

namespace ocr::zeln_engine {

struct Engine {};
void EngineDeleter::operator()(Engine* e) const { delete e; }

std::expected<EnginePtr, std::string> init_engine(const std::filesystem::path&) {
  return std::unexpected(std::string("the engine is not part of this build"));
}

std::expected<std::string, std::string> perform_ocr_with_engine(const Engine&, const OcrInput&) {
  return std::unexpected(std::string("the engine is not part of this build"));
}

}  // namespace ocr::zeln_engine
