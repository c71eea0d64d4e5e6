// capture_from_screen_image, download_clipboard_image and the clipboard picture as PNG.
#include <chrono>
#include <cstdint>
#include <thread>

#include "app/commands.hpp"
#include "app/png.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace app {

namespace {

// Takes a screenshot with an outside tool and picks the result up from the clipboard, or saves the
// clipboard's picture to a folder. Both paths read through the given Services, turn the pixels
// into PNG with encode() and write a file with write_new_png(). The capture path first runs a
// tool, then polls the clipboard until it holds a picture other than the one the caller already
// has.
struct Screenshot {
  const char* program;
  std::vector<std::string> args;
};

// Tried from the top; a tool that does not report success makes way for the next.
const Screenshot kScreenshotTools[] = {
    {"gnome-screenshot", {"-a", "-c"}},
    {"spectacle", {"-r", "-b", "-c"}},
    {"flameshot", {"gui"}},
};

// The picture's PNG bytes, or nothing with `invalid` set for a buffer that is too short.
std::expected<std::string, std::string> encode(const ClipboardImage& image, bool& invalid) {
  invalid = false;
  const uint64_t pixels = uint64_t{image.width} * image.height;  // cannot overflow 64 bits
  // The division comes first so that pixels * 4 cannot overflow in the second test.
  if (pixels > SIZE_MAX / 4 || image.rgba.size() < pixels * 4) {
    invalid = true;
    return std::unexpected(std::string("Invalid image"));
  }
  // A longer buffer is cut to the picture's own size.
  return encode_png_rgba(image.width, image.height, image.rgba.data());
}

}  // namespace

// Reduces a data URL to its bare base64 for comparison: "data:image/png;base64,AAAA#7" gives
// "AAAA". Text without a comma before any '#' gives no reference.
std::optional<std::string> capture_reference(const std::optional<std::string>& last_base64) {
  if (!last_base64) return std::nullopt;
  std::string_view text(*last_base64);
  text = text.substr(0, text.find('#'));
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(comma + 1));
}

std::expected<std::string, std::string> clipboard_png(const ClipboardImage& image) {
  bool invalid = false;
  return encode(image, invalid);
}

std::expected<CapturedImage, std::string> capture_from_screen_image(const Services& services,
                                                                    const std::optional<std::string>& last_base64) {
  bool captured = false;
  for (const auto& tool : kScreenshotTools) {
    auto status = util::run_inherited(tool.program, tool.args);
    if (status && status->success()) {
      captured = true;
      break;
    }
  }
  if (!captured) return std::unexpected(std::string("No supported screenshot tool found (gnome-screenshot, spectacle, flameshot)"));

  const auto reference = capture_reference(last_base64);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // Reset each round, so the message at the limit reflects the last read alone.
    bool saw_reference = false;
    // A failed read does not end the wait, as the picture may still arrive; a picture that cannot
    // be encoded does.
    if (auto image = services.read_clipboard()) {
      bool invalid = false;
      auto png = encode(*image, invalid);
      if (!png) return std::unexpected(png.error());
      std::string base64 = util::base64_encode(*png);
      // Pictures are compared in encoded form, so this relies on equal pixels encoding to equal
      // bytes.
      if (reference && *reference == base64) {
        saw_reference = true;
      } else {
        auto path = write_new_png(temp_folder(), "capture_", *png);
        if (!path) return std::unexpected(path.error());
        return CapturedImage{util::path_text(*path), "data:image/png;base64," + base64};
      }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // Seconds are cut to whole numbers and the test is strict: with a limit of 30, 30.9 s counts
    // as 30 and polling goes on until 31. The test follows the read, so the clipboard is read at
    // least once.
    if (elapsed.count() > services.capture_limit_seconds)
      return std::unexpected(std::string(saw_reference ? "No new image captured" : "No image captured"));
    std::this_thread::sleep_for(services.capture_interval);
  }
}

std::expected<std::string, std::string> clipboard_png_bytes(const Services& services) {
  auto image = services.read_clipboard();
  if (!image) return std::unexpected(image.error());
  return clipboard_png(*image);
}

std::expected<std::string, std::string> download_clipboard_image(const Services& services, shell::App& app,
                                                                 const std::optional<std::string>& output_path) {
  auto png = clipboard_png_bytes(services);
  if (!png) return std::unexpected(png.error());
  std::filesystem::path folder;
  // A blank path counts as none and falls back to the downloads folder.
  if (output_path && !util::trim(*output_path).empty()) {
    folder = *output_path;
  } else if (auto downloads = app.download_dir()) {
    folder = *downloads;
  } else {
    return std::unexpected(std::string("Downloads folder not available"));
  }
  std::error_code ignored;  // a folder that cannot be made shows up when the file is created
  std::filesystem::create_directories(folder, ignored);
  auto path = write_new_png(folder, "clipboard_", *png);
  if (!path) return std::unexpected(path.error());
  return util::path_text(*path);
}

}  // namespace app
