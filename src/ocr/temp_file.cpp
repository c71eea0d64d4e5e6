/*
 * Puts bytes into a newly created file in the system's temporary folder and ties the file's life
 * to a move-only guard. An empty path marks a guard that owns nothing, and moving relies on this
 * so that exactly one guard deletes the file. The extension is chosen separately, from the first
 * bytes of the image.
 */
#include "ocr/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "util/process.hpp"
#include "util/text.hpp"

namespace ocr {

namespace {

// Nanoseconds since the Unix epoch in decimal; 0 when the clock is before it.
std::string nanos_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(ns > 0 ? ns : 0);
}

// write() may accept fewer bytes than asked, so the loop goes on from `done`. An interrupted call
// is repeated; any other error is handed back in `err`. Empty input succeeds without a write.
bool write_all(int fd, std::span<const unsigned char> bytes, int& err) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::expected<TempFileGuard, std::string> TempFileGuard::create(std::span<const unsigned char> bytes,
                                                                std::string_view extension) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(util::os_error_text(ec.value()));

  // The name is only as unique as the clock; an existing file of the same name is never reused,
  // so a clash (another process in the same nanosecond) takes a fresh reading of the clock.
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path path = dir / ("ocr_temp_" + nanos_now() + "." + std::string(extension));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int err = errno;
      // Attempts 0 to 15 may retry, so a name clash is reported after the 17th failed open. Other
      // errors return at once.
      if (err == EEXIST && attempt < 16) continue;
      return std::unexpected(util::os_error_text(err));
    }
    TempFileGuard guard(std::move(path));  // from here on the file goes away with the guard
    int err = 0;
    const bool ok = write_all(fd, bytes, err);
    // A close error counts only when writing succeeded, so an earlier write error is not
    // overwritten.
    if (::close(fd) != 0 && ok) err = errno;
    if (!ok || err != 0) return std::unexpected(util::os_error_text(err));
    return guard;
  }
}

// path_text_ is built from the member path_, not from the moved-from parameter. This needs path_
// to be declared first.
TempFileGuard::TempFileGuard(std::filesystem::path path)
    : path_(std::move(path)), path_text_(util::path_text(path_)) {}

TempFileGuard::TempFileGuard(TempFileGuard&& other) noexcept
    : path_(std::move(other.path_)), path_text_(std::move(other.path_text_)) {
  // A moved-from path has an unspecified value, so it is cleared to keep the other destructor from
  // deleting this file.
  other.path_.clear();
  other.path_text_.clear();
}

TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
  if (this != &other) {
    // The file held so far is deleted before its path is overwritten; afterwards nothing would
    // remember it.
    remove();
    path_ = std::move(other.path_);
    path_text_ = std::move(other.path_text_);
    other.path_.clear();
    other.path_text_.clear();
  }
  return *this;
}

TempFileGuard::~TempFileGuard() { remove(); }

void TempFileGuard::remove() noexcept {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::string_view image_extension_for(std::span<const unsigned char> bytes) {
  static constexpr unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr unsigned char kJp2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  static constexpr unsigned char kJ2k[] = {0xFF, 0x4F, 0xFF, 0x51};
  auto starts = [&](std::span<const unsigned char> magic) {
    // The length test guards memcmp against short input. Two bytes FF D8 match no signature and
    // give "png".
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
  };
  if (starts(kJpeg)) return "jpg";
  if (starts(kJp2) || starts(kJ2k)) return "jp2";
  return "png";
}

}  // namespace ocr
