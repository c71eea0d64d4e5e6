// Whole-file reads and writes with the operating system's error texts.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace util {

// The whole file. Failure: "{strerror} (os error N)".
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Writes all of `bytes` to an open descriptor, retrying on interruption.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Creates or truncates `path` (mode 0666 before the umask) and writes `bytes`.
// `create_prefix` / `write_prefix` go before the error text of the failing step.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes,
                                            const std::string& create_prefix = "",
                                            const std::string& write_prefix = "");

}  // namespace util
