// open_explorer, read_image_as_base64, save_temp_image, write_text_file and the exclusive
// creation of the PNG files that paste, capture and clipboard commands leave behind.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "app/commands.hpp"
#include "util/file.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace app {

std::expected<void, std::string> open_explorer(const std::string& path, const std::optional<std::string>& custom) {
  // A custom command names one program, used as given: not split, not handed to a shell.
  if (custom && !util::trim(*custom).empty()) {
    // Trimming serves only to detect a blank setting; the command itself is passed untrimmed.
    // "viewer -n" is therefore looked up as one program with a space in its name. The path travels
    // as a single argument, so spaces in it need no quoting.
    auto r = util::spawn_detached(*custom, {path});
    if (!r) return std::unexpected("Failed to launch custom explorer: " + r.error());
    return {};
  }
  auto r = util::spawn_detached("xdg-open", {path});
  if (!r) return std::unexpected("Failed to open explorer: " + r.error());
  return {};
}

// Judges by the file name alone and does not look at the contents. A missing or unknown extension
// gives image/png.
std::string mime_for_path(const std::string& path) {
  std::string_view p(path);
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  // With trailing slashes gone, "/a/b.JPG/" is "/a/b.JPG"; the last slash is at 2, the name is
  // "b.JPG", and the lowered extension "jpg" gives image/jpeg.
  const auto slash = p.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file and not an extension, so ".gif" counts as having none. The
  // name ".." is tested separately because its last dot is at 1.
  if (name == ".." || dot == std::string_view::npos || dot == 0) return "image/png";
  std::string ext(name.substr(dot + 1));
  // The parameter is unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "webp") return "image/webp";
  return "image/png";
}

std::expected<std::string, std::string> read_image_as_base64(const std::string& path) {
  auto bytes = util::read_file(path);
  if (!bytes) return std::unexpected("Failed to read image at " + path + ": " + bytes.error());
  return "data:" + mime_for_path(path) + ";base64," + util::base64_encode(*bytes);
}

std::filesystem::path temp_folder() {
  const char* dir = std::getenv("TMPDIR");
  return (dir && *dir) ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

uint64_t file_stamp() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge number;
  // it becomes 0.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

std::expected<std::filesystem::path, std::string> write_new_png(const std::filesystem::path& folder,
                                                                const std::string& prefix, const std::string& bytes,
                                                                const std::string& create_prefix,
                                                                const std::string& write_prefix) {
  // The names are predictable and the folder may be shared, so the file is made new (never an
  // existing file or a planted link) and readable by the user alone.
  uint64_t stamp = file_stamp();
  for (int attempt = 0;; ++attempt) {
    const auto path = folder / (prefix + std::to_string(stamp) + ".png");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int err = errno;
      // An interrupted open created nothing, so the same name is tried again.
      if (err == EINTR) continue;
      if (err == EEXIST && attempt < 1000) {
        // The stamp always moves forward. If 5000 is taken and the clock still reads 5000, the
        // next try is 5001; if it reads 5007, the next is 5007. Once attempt reaches 1000, a taken
        // name is returned as an error.
        stamp = std::max(file_stamp(), stamp + 1);
        continue;
      }
      return std::unexpected(create_prefix + util::os_error_text(err));
    }
    auto written = util::write_all(fd, bytes);
    // Closing comes before either check so that the descriptor is released on a failed write too.
    // A failed close counts as a failed write, since some file systems report delayed errors only
    // then.
    const bool closed = ::close(fd) == 0;
    if (!written) return std::unexpected(write_prefix + written.error());
    if (!closed) return std::unexpected(write_prefix + util::os_error_text(errno));
    return path;
  }
}

std::expected<std::string, std::string> save_temp_image(const std::string& image_data) {
  std::string_view text(image_data);
  // Accepts a data URL or bare base64: "data:image/png;base64,AAAA" is cut to "AAAA", and text
  // without a comma is decoded whole.
  if (const auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
  auto bytes = util::base64_decode(text);
  if (!bytes) return std::unexpected("Failed to decode base64: " + bytes.error());
  auto path = write_new_png(temp_folder(), "paste_", *bytes, "Failed to create temp file: ",
                            "Failed to write to temp file: ");
  if (!path) return std::unexpected(path.error());
  return util::path_text(*path);
}

std::expected<void, std::string> write_text_file(const std::string& path, const std::string& content) {
  return util::write_file(path, content);
}

}  // namespace app
