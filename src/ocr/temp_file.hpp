// A temporary image file that exists exactly as long as its guard.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace ocr {

class TempFileGuard {
 public:
  // Writes `bytes` to "<temp folder>/ocr_temp_<nanoseconds since the epoch>.<extension>".
  // The file is created exclusively with mode 0600 and never through a symbolic link.
  // Failure: the system error text, e.g. "Permission denied (os error 13)".
  static std::expected<TempFileGuard, std::string> create(std::span<const unsigned char> bytes,
                                                          std::string_view extension);

  TempFileGuard(TempFileGuard&& other) noexcept;
  TempFileGuard& operator=(TempFileGuard&& other) noexcept;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  // Deletes the file; a failure to delete is ignored.
  ~TempFileGuard();

  const std::filesystem::path& path() const { return path_; }
  // The path as UTF-8 text (invalid bytes replaced), as the engines take it.
  const std::string& path_text() const { return path_text_; }

 private:
  explicit TempFileGuard(std::filesystem::path path);
  void remove() noexcept;

  std::filesystem::path path_;
  std::string path_text_;
};

// The file extension that matches the encoded image: "jpg" for JPEG, "jp2" for JPEG 2000
// (file format or bare code stream), "png" for everything else.
std::string_view image_extension_for(std::span<const unsigned char> bytes);

}  // namespace ocr
