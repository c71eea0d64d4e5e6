// A fresh folder per test under the build tree, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Gives a test its own folder, named after the running gtest suite and test, emptied on
// construction and deleted with the object. current_test_info() is null outside a running test, so
// construct it inside one.
class TestDir {
 public:
  explicit TestDir(const std::string& suffix = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests carry a slash in their names, which would add a folder level.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    if (!suffix.empty()) name += "." + suffix;
    path_ = std::filesystem::path(GLYPHTIDE_BINARY_DIR) / "test-tmp" / "ocr" / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

#include "../util/test_support.hpp"

using testing_support::read_file;
using testing_support::write_file;

// An executable /bin/sh script standing in for an external program.
inline std::string write_script(const std::filesystem::path& p, const std::string& body) {
  write_file(p, "#!/bin/sh\n" + body + "\n", 0755);
  return p.string();
}
