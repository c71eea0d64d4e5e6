/*
 * Moves whole files between disk and memory through raw POSIX descriptors, reporting failures as
 * text instead of throwing. Calls interrupted by a signal are repeated, except for close. Writing
 * a file opens it first and then hands the descriptor to the shared write loop, which leaves
 * closing to its caller.
 */
#include "util/file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/process.hpp"

namespace util {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
  }
  ::close(fd);
  return out;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes,
                                            const std::string& create_prefix, const std::string& write_prefix) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(create_prefix + os_error_text(errno));
  auto written = write_all(fd, bytes);
  // The descriptor is closed whether or not the write succeeded. A close error counts only after a
  // good write, so the earlier write error is the one reported.
  if (::close(fd) != 0 && written) return std::unexpected(write_prefix + os_error_text(errno));
  if (!written) return std::unexpected(write_prefix + written.error());
  return {};
}

}  // namespace util
