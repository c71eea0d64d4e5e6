// Translation is not part of this build yet; the lookup of the toolkit is real, since the
// default-path query reports it.
#include "translation/translation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "util/finder.hpp"

namespace translation {

namespace {

// Shared by the four translation calls below, so each one fails with this same text.
const char* const kUnavailable = "Translation is not available in this build";
std::unexpected<std::string> unavailable() { return std::unexpected(std::string(kUnavailable)); }

// Symbolic links are followed, so a link to a program counts. The regular-file test is needed
// because a folder can also grant X_OK.
bool is_executable_file(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::expected<std::string, std::string> find_argos_binary() {
  static constexpr const char* kName = "argos-translate";
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    // The test for the last colon comes after the candidate is tried, so an entry with no colon
    // behind it is still searched. "/a::/b" yields "/a", "" and "/b"; an empty entry stands for
    // the current folder, as in a shell, and an empty PATH counts as one such entry.
    while (true) {
      const auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / kName;
      if (is_executable_file(candidate)) return candidate.string();
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Reached only when no PATH entry matched. The order matters, since the first existing entry is
  // returned.
  if (const char* home = std::getenv("HOME")) {
    for (const auto& c : {std::filesystem::path("/usr/local/bin/argos-translate"),
                          std::filesystem::path("/usr/bin/argos-translate"),
                          std::filesystem::path(home) / ".local/bin/argos-translate"}) {
      if (util::path_exists(c)) return c.string();
    }
  }
  return std::unexpected(std::string("Argos Translate not found"));
}

std::expected<nlohmann::ordered_json, std::string> get_diagnostics(const std::optional<std::string>&) {
  return unavailable();
}

std::expected<std::vector<std::string>, std::string> get_translation_languages(const std::optional<std::string>&) {
  return unavailable();
}

std::expected<std::vector<std::string>, std::string> get_installed_translation_languages(
    const std::optional<std::string>&) {
  return unavailable();
}

// No argument is looked at and the progress function is not called; a caller must be ready for the
// error value.
std::expected<std::string, std::string> translate_text(const std::string&, const std::string&, const std::string&,
                                                       const std::optional<std::string>&,
                                                       const std::function<void(const std::string&)>&) {
  return unavailable();
}

}  // namespace translation
