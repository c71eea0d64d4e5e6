// Temporary image files: name, permissions, lifetime and the extension chosen by content.
#include "ocr/temp_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "test_env.hpp"
#include "test_dir.hpp"

namespace {

std::vector<unsigned char> bytes(std::initializer_list<int> v) { return std::vector<unsigned char>(v.begin(), v.end()); }

// The inner block ends the guards' lives while `path`, declared outside it, still names the file
// for the last checks.
TEST(TempFileGuard, PrivateFileThatGoesAwayWithTheGuard) {
  TestDir dir;
  // Has to be set before create(), so that the file lands in this test's own folder.
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  const auto data = bytes({1, 2, 3, 4, 5});
  std::filesystem::path path;
  {
    auto guard = ocr::TempFileGuard::create(data, "png");
    ASSERT_TRUE(guard) << guard.error();
    path = guard->path();
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_TRUE(path.filename().string().starts_with("ocr_temp_"));
    EXPECT_EQ(path.extension(), ".png");
    EXPECT_EQ(guard->path_text(), path.string());
    EXPECT_EQ(read_file(path), std::string("\1\2\3\4\5"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits from st_mode; 0600 lets the owner read and write and
    // gives others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto moved = std::move(*guard);  // ownership moves; the file stays until the last owner ends
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // Nothing else may be left behind in the folder either.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A folder that doesn't exist must come back as an error value with the system's error number.
TEST(TempFileGuard, UnusableTemporaryFolderGivesTheSystemError) {
  TestDir dir;
  ScopedEnv tmp("TMPDIR", (dir / "missing").c_str());
  auto guard = ocr::TempFileGuard::create(bytes({1}), "png");
  ASSERT_FALSE(guard);
  EXPECT_NE(guard.error().find("(os error "), std::string::npos) << guard.error();
}

// A JPEG needs three bytes, FF D8 FF; FF D8 alone falls back to "png", as does empty input. JPEG
// 2000 is recognised both in its boxed form and as a bare codestream starting FF 4F FF 51.
TEST(ImageExtension, ByContent) {
  EXPECT_EQ(ocr::image_extension_for(bytes({0xFF, 0xD8, 0xFF, 0xE0, 0})), "jpg");
  EXPECT_EQ(ocr::image_extension_for(bytes({0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0})), "jp2");
  EXPECT_EQ(ocr::image_extension_for(bytes({0xFF, 0x4F, 0xFF, 0x51, 0})), "jp2");
  EXPECT_EQ(ocr::image_extension_for(bytes({0x89, 'P', 'N', 'G'})), "png");
  EXPECT_EQ(ocr::image_extension_for(bytes({0xFF, 0xD8})), "png");
  EXPECT_EQ(ocr::image_extension_for(bytes({})), "png");
}

}  // namespace
