// Document conversion is not part of this build yet; the lookup of Pandoc is real, since the
// default-path query reports it.
#include "converter/converter.hpp"

#include <cstdlib>

#include "util/finder.hpp"

namespace converter {

namespace {
// One text for each conversion entry point, so callers see the same cause whichever they call.
const char* const kUnavailable = "Document conversion is not available in this build";
// std::unexpected carries no value type, so this one result converts to the different
// std::expected types returned below.
std::unexpected<std::string> unavailable() { return std::unexpected(std::string(kUnavailable)); }
}  // namespace

// With HOME=/home/user the third candidate is /home/user/.local/bin/pandoc. Without HOME only the
// two fixed paths are passed, since a path must not be built from a null pointer.
std::expected<std::string, std::string> find_pandoc_binary() {
  std::vector<std::string> candidates = {"/usr/bin/pandoc", "/usr/local/bin/pandoc"};
  if (const char* home = std::getenv("HOME")) candidates.push_back((std::filesystem::path(home) / ".local/bin/pandoc").string());
  return util::find_binary("GLYPHTIDE_PANDOC_PATH", "pandoc.exe", "pandoc", candidates);
}

// The path argument is ignored, and no process is started.
std::expected<nlohmann::ordered_json, std::string> get_diagnostics(const std::optional<std::string>&) {
  return unavailable();
}

std::expected<std::vector<std::string>, std::string> get_pandoc_formats(const std::optional<std::string>&) {
  return unavailable();
}

std::expected<std::vector<std::string>, std::string> get_pandoc_input_formats(const std::optional<std::string>&) {
  return unavailable();
}

// Fails before touching any path, so no output file is created.
std::expected<std::string, std::string> convert_document(const std::optional<std::filesystem::path>&,
                                                         const std::string&, const std::string&,
                                                         const std::optional<std::string>&,
                                                         const std::optional<std::string>&) {
  return unavailable();
}

}  // namespace converter
