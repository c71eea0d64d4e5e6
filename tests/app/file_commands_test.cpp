/*
 * Exercises the commands that work with files: telling an image type from a path, reading an image
 * into a data URL, saving a pasted image, writing text and starting a file manager. Each test that
 * needs files works in a temporary folder, and results are compared exactly, error texts included.
 * The two fixtures also point an environment variable, TMPDIR or PATH, at that folder, so what a
 * command creates or starts can be checked there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.hpp"
#include "util/text.hpp"

namespace {

using namespace test_app;

TEST(Mime, ByExtension) {
  // The last extension decides, in upper or lower case, so x.tar.jpg is image/jpeg. Other cases
  // fall back to image/png: an unlisted type, no extension, a name that is just a dot and letters
  // (/a/.jpg), and a dot that belongs to a folder (dir.jpg/x).
  const std::pair<std::string, std::string> cases[] = {
      {"/a/photo.JPG", "image/jpeg"}, {"x.jpeg", "image/jpeg"}, {"x.png", "image/png"}, {"x.GIF", "image/gif"},
      {"x.bmp", "image/bmp"},         {"x.webp", "image/webp"}, {"x.tiff", "image/png"}, {"noext", "image/png"},
      {"/a/.jpg", "image/png"},       {"x.pdf", "image/png"},   {"dir.jpg/x", "image/png"}, {"x.\xff", "image/png"},
      {"x.tar.jpg", "image/jpeg"},    {"x.", "image/png"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(app::mime_for_path(path), mime) << path;
}

TEST(ReadImageAsBase64, DataUrlOfTheBytes) {
  TempDir dir;
  write_file(dir.path() / "a.JPG", "\xff\xd8\xff");
  write_file(dir.path() / "empty", "");
  // The bytes ff d8 ff are 24 bits, cut into the 6-bit values 63, 61, 35 and 63, which base64
  // writes as /9j/.
  EXPECT_EQ(app::read_image_as_base64((dir.path() / "a.JPG").string()), "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(app::read_image_as_base64((dir.path() / "empty").string()), "data:image/png;base64,");
  const auto missing = (dir.path() / "missing.png").string();
  EXPECT_EQ(app::read_image_as_base64(missing).error(),
            "Failed to read image at " + missing + ": No such file or directory (os error 2)");
}

class SaveTempImage : public ::testing::Test {
 protected:
  TempDir dir_;
  // Must stay below dir_: members are initialised in declaration order, so the folder has to exist
  // before its path goes into TMPDIR.
  ScopedEnv tmp_{"TMPDIR", dir_.path().c_str()};
};

TEST_F(SaveTempImage, WritesThePayloadExclusively) {
  auto path = app::save_temp_image("data:image/png;base64,aGVsbG8=");
  ASSERT_TRUE(path.has_value()) << path.error();
  const fs::path p(*path);
  EXPECT_EQ(p.parent_path(), dir_.path());
  EXPECT_TRUE(p.filename().string().starts_with("paste_"));
  EXPECT_EQ(p.extension(), ".png");
  EXPECT_EQ(read_file(p), "hello");
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Calls within the same millisecond still get files of their own.
  auto second = app::save_temp_image("aGk=");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *path);
  EXPECT_EQ(read_file(*second), "hi");
  // An empty payload is no error: it decodes to zero bytes and still yields a file.
  auto empty = app::save_temp_image("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(read_file(*empty), "");
}

TEST_F(SaveTempImage, DecodingFailures) {
  // Offsets count within the payload, which starts after the first comma: "b,aGk=" has its stray
  // comma (code 44) at offset 1. A line break is refused, not skipped. In "aGVsbG9=" the final 9
  // has the value 61, binary 111101, and its two low bits fit into no whole byte, hence the
  // invalid last symbol.
  const std::pair<std::string, std::string> cases[] = {
      {"data:a,b,aGk=", "Failed to decode base64: Invalid symbol 44, offset 1."},
      {"aGVsbG8", "Failed to decode base64: Invalid padding"},
      {"aGVs\nbG8=", "Failed to decode base64: Invalid symbol 10, offset 4."},
      {"data:image/png;base64,aGVsbG9=", "Failed to decode base64: Invalid last symbol 57, offset 6."},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(app::save_temp_image(input).error(), message) << input;
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(SaveTempImage, PlantedLinkIsNotFollowed) {
  // Every name of the next few milliseconds is taken by a link to a file the user owns.
  const auto target = dir_.path() / "precious";
  write_file(target, "keep");
  const uint64_t now = app::file_stamp();
  for (uint64_t s = now; s < now + 50; ++s)
    fs::create_symlink(target, dir_.path() / ("paste_" + std::to_string(s) + ".png"));
  auto path = app::save_temp_image("aGk=");
  ASSERT_TRUE(path.has_value()) << path.error();
  // The save has to pass over the taken names; writing through a link would put "hi" into
  // precious.
  EXPECT_FALSE(fs::is_symlink(*path));
  EXPECT_EQ(read_file(target), "keep");
}

TEST(WriteTextFile, CreatesTruncatesAndReportsTheSystemText) {
  TempDir dir;
  const auto p = dir.path() / "out.txt";
  write_file(p, "a much longer earlier content");
  // The new text is shorter than the old on purpose: without truncation the tail of the old
  // content would remain after "new".
  ASSERT_TRUE(app::write_text_file(p.string(), "new").has_value());
  EXPECT_EQ(read_file(p), "new");
  EXPECT_EQ(app::write_text_file((dir.path() / "missing" / "x.txt").string(), "x").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(app::write_text_file(dir.path().string(), "x").error(), "Is a directory (os error 21)");
}

class OpenExplorer : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv path_{"PATH", dir_.path().c_str()};
  fs::path log_ = dir_.path() / "log";
};

TEST_F(OpenExplorer, DefaultProgramUnlessACustomOneIsGiven) {
  write_recorder(dir_.path() / "xdg-open", log_);
  for (const std::optional<std::string>& custom : {std::optional<std::string>(), std::optional<std::string>(""),
                                                  std::optional<std::string>(" \t ")}) {
    // Without this, wait_for_file would return at once on the log of the previous round.
    fs::remove(log_);
    ASSERT_TRUE(app::open_explorer("/some/folder", custom).has_value());
    ASSERT_TRUE(wait_for_file(log_));
    EXPECT_EQ(read_file(log_), "/some/folder\n");
  }
  write_recorder(dir_.path() / "my-fm", dir_.path() / "custom-log");
  ASSERT_TRUE(app::open_explorer("", "my-fm").has_value());
  ASSERT_TRUE(wait_for_file(dir_.path() / "custom-log"));
  // The empty path still arrives as one argument, which the recorder logs as an empty line; no
  // argument at all would leave the log empty.
  EXPECT_EQ(read_file(dir_.path() / "custom-log"), "\n");
}

TEST_F(OpenExplorer, Failures) {
  // PATH leads to an empty folder here, so neither program can start, and the prefix of the
  // message tells which kind was tried.
  EXPECT_EQ(app::open_explorer("/x", "my-fm --select").error(),
            "Failed to launch custom explorer: No such file or directory (os error 2)");
  EXPECT_EQ(app::open_explorer("/x", std::nullopt).error(),
            "Failed to open explorer: No such file or directory (os error 2)");
}

}  // namespace
