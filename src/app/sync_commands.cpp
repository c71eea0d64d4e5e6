// The commands answered on the main thread.
#include <cstdlib>
#include <future>

#include "app/commands.hpp"
#include "converter/pandoc_engine.hpp"
#include "translation/argos_engine.hpp"
#include "util/finder.hpp"
#include "util/text.hpp"

namespace app {

namespace {

std::optional<std::string> found_or_null(const std::expected<std::string, std::string>& r) {
  if (!r) return std::nullopt;
  return util::utf8_lossy(*r);
}

// Folder the page's image browser starts in: <home>/Pictures when it exists, else the home.
std::optional<std::string> explorer_folder() {
  const char* home = std::getenv("USERPROFILE");
  if (!home || !util::is_valid_utf8(home)) home = std::getenv("HOME");
  if (!home || !util::is_valid_utf8(home)) return std::nullopt;
  const std::filesystem::path base(home);
  const auto pictures = base / "Pictures";
  return util::path_text(util::path_exists(pictures) ? pictures : base);
}

}  // namespace

DefaultPaths get_default_paths(const Services& services) {
  DefaultPaths paths;
  paths.tesseract = found_or_null(services.find_tesseract());
  paths.pandoc = found_or_null(services.find_pandoc());
  paths.argos = found_or_null(translation::argos_engine::find_argos_binary());
  paths.explorer = explorer_folder();
  return paths;
}

std::optional<std::string> get_downloads_path(shell::App& app) {
  auto dir = app.download_dir();
  if (!dir) return std::nullopt;
  return util::path_text(*dir);
}

CliDiagnostics get_cli_diagnostics(const Services& services, const CliDiagnosticsArgs& args) {
  // The three tools are probed side by side, each within the probe time limit, so the window
  // waits for the slowest of them alone.
  auto pandoc_probe = std::async(std::launch::async, converter::pandoc_engine::get_diagnostics, args.pandoc_path);
  auto argos_probe = std::async(std::launch::async, translation::argos_engine::get_diagnostics, args.argos_path);
  auto tesseract = services.tesseract_diagnostics(args.tesseract_path);
  CliDiagnostics d;
  if (auto pandoc = pandoc_probe.get()) {
    d.pandoc = pandoc->serialize();
  } else {
    d.warnings.push_back("Pandoc: " + pandoc.error());
  }
  if (auto argos = argos_probe.get()) {
    d.argos = argos->serialize();
  } else {
    d.warnings.push_back("Argos Translate: " + argos.error());
  }
  if (tesseract) {
    d.tesseract = std::move(*tesseract);
  } else {
    d.warnings.push_back("Tesseract: " + tesseract.error());
  }
  return d;
}

}  // namespace app
