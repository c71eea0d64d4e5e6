// The command table of the page and the bodies behind it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/records.hpp"
#include "saas/saas.hpp"
#include "shell/shell.hpp"

namespace app {

// A picture as the clipboard delivers it: RGBA rows, 8 bits per channel.
struct ClipboardImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<unsigned char> rgba;
};

// What the commands reach outside this module. The defaults talk to the OCR service, the
// Tesseract runner and the desktop clipboard; tests put fakes in their place.
struct Services {
  std::function<std::expected<std::string, std::string>(shell::App&, const std::string& path,
                                                        const std::string& engine,
                                                        const std::optional<std::string>& tesseract_path,
                                                        const std::optional<saas::SaasOcrParams>& saas)>
      ocr_image;
  std::function<std::expected<void, std::string>(shell::App&)> initialize_ocr;
  std::function<std::expected<std::string, std::string>()> find_tesseract;
  std::function<std::expected<std::string, std::string>()> find_pandoc;
  std::function<std::expected<OrderedJson, std::string>(const std::optional<std::string>&)> tesseract_diagnostics;
  // Reads the clipboard picture (the desktop clipboard is served on the main thread).
  std::function<std::expected<ClipboardImage, std::string>()> read_clipboard;
  // Polling of capture_from_screen_image: give up after `capture_limit_seconds` whole seconds.
  int capture_limit_seconds = 30;
  std::chrono::milliseconds capture_interval{200};
};

const Services& default_services();

// The handler of every non-plug-in command call: true when the name is one of the table (the
// call is then answered exactly once, now or from a task), false otherwise.
bool dispatch_command(const shell::Invoke& call);
bool dispatch_command(const shell::Invoke& call, const Services& services);

// The 31 command names, in table order.
const std::vector<std::string>& command_names();

// Synchronous bodies.
DefaultPaths get_default_paths(const Services& services);
std::optional<std::string> get_downloads_path(shell::App& app);
CliDiagnostics get_cli_diagnostics(const Services& services, const CliDiagnosticsArgs& args);

// File commands.
std::expected<void, std::string> open_explorer(const std::string& path, const std::optional<std::string>& custom);
std::string mime_for_path(const std::string& path);
std::expected<std::string, std::string> read_image_as_base64(const std::string& path);
std::expected<std::string, std::string> save_temp_image(const std::string& image_data);
std::expected<void, std::string> write_text_file(const std::string& path, const std::string& content);

// The system temporary folder: TMPDIR, else /tmp.
std::filesystem::path temp_folder();
// Milliseconds since the Unix epoch (0 before it).
uint64_t file_stamp();
// Creates "{prefix}{stamp}.png" in `folder` exclusively with mode 0600 (a clash takes a fresh
// stamp) and writes `bytes`. Failures are the system error texts, with the two prefixes given.
std::expected<std::filesystem::path, std::string> write_new_png(const std::filesystem::path& folder,
                                                                const std::string& prefix, const std::string& bytes,
                                                                const std::string& create_prefix = "",
                                                                const std::string& write_prefix = "");

// Capture and clipboard.
std::optional<std::string> capture_reference(const std::optional<std::string>& last_base64);
std::expected<std::string, std::string> clipboard_png(const ClipboardImage& image);
std::expected<CapturedImage, std::string> capture_from_screen_image(const Services& services,
                                                                    const std::optional<std::string>& last_base64);
std::expected<std::string, std::string> clipboard_png_bytes(const Services& services);
std::expected<std::string, std::string> download_clipboard_image(const Services& services, shell::App& app,
                                                                 const std::optional<std::string>& output_path);

// Resource files: searches as functions of the resource folder and the program folder.
struct LicenseSearch {
  std::optional<std::filesystem::path> found;
  std::vector<std::filesystem::path> checked;
};
LicenseSearch find_licenses(const std::optional<std::filesystem::path>& resource_dir,
                            const std::optional<std::filesystem::path>& program_dir);
std::string licenses_not_found_message(const std::vector<std::filesystem::path>& checked);
std::optional<std::filesystem::path> find_integration_script(const std::optional<std::filesystem::path>& resource_dir,
                                                             const std::optional<std::filesystem::path>& program_dir);
std::optional<std::filesystem::path> find_app_icon(const std::optional<std::filesystem::path>& resource_dir,
                                                   const std::optional<std::filesystem::path>& program_dir);
std::expected<std::string, std::string> get_licenses_content(const std::optional<std::filesystem::path>& resource_dir,
                                                             const std::optional<std::filesystem::path>& program_dir);
std::expected<std::string, std::string> get_desktop_integration_script(
    const std::optional<std::filesystem::path>& resource_dir, const std::optional<std::filesystem::path>& program_dir);
std::expected<void, std::string> save_app_icon(const std::optional<std::filesystem::path>& resource_dir,
                                               const std::optional<std::filesystem::path>& program_dir,
                                               const std::string& output_path);

// Install command.
std::expected<void, std::string> run_install_command(const std::string& command);

}  // namespace app
