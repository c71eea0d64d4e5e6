/*
 * Tests how the license text, the desktop integration script and the app icon are searched for and
 * handed out. The searches take an optional resource folder and an optional program folder; a hit
 * in the resource folder comes first, and otherwise the folders from the program folder upwards
 * are tried. Each test builds just the layout it needs, and failures are compared by their full
 * message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.hpp"

namespace {

using namespace test_app;

// Splits at each newline and keeps the rest after the last one, even if empty: "a\n" gives "a" and
// "". The message below must therefore end without a newline to match.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(Licenses, NotFoundMessageListsEveryPathExamined) {
  // Nothing of this exists: the search only forms and examines paths.
  const fs::path resources = "/gt-nowhere-r/lib/glyphtide", program = "/gt-nowhere-p/bin";
  auto search = app::find_licenses(resources, program);
  ASSERT_FALSE(search.found.has_value());
  const std::string message = app::licenses_not_found_message(search.checked);
  // Each folder gives three candidates: inside _up_, directly, and with _up_ joined to the file
  // name. The repeats are intended: the resource folder comes twice, then its parent, then the
  // program folder, and the upward walk starts at the program folder again before it goes on to
  // the root. That makes 7 groups of 3, or 21 paths.
  const std::vector<std::string> expected = {
      "THIRD_PARTY_LICENSES.md not found. Checked paths:",
      "  - /gt-nowhere-r/lib/glyphtide/_up_/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-r/lib/glyphtide/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-r/lib/glyphtide/_up_THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-r/lib/glyphtide/_up_/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-r/lib/glyphtide/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-r/lib/glyphtide/_up_THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-r/lib/_up_/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-r/lib/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-r/lib/_up_THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/bin/_up_/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/bin/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/bin/_up_THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/bin/_up_/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/bin/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/bin/_up_THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/_up_/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/THIRD_PARTY_LICENSES.md",
      "  - /gt-nowhere-p/_up_THIRD_PARTY_LICENSES.md",
      "  - /_up_/THIRD_PARTY_LICENSES.md",
      "  - /THIRD_PARTY_LICENSES.md",
      "  - /_up_THIRD_PARTY_LICENSES.md",
      "",
      "Please ensure the file is bundled in CMakeLists.txt resources.",
  };
  EXPECT_EQ(lines_of(message), expected);
  // Three levels deep: 12 lines for groups 1 to 4 and 3 for each of the 4 folders walked.
  EXPECT_EQ(app::find_licenses(resources, "/gt-nowhere-p/a/bin").checked.size(), 24u);
  // Without either folder nothing is examined.
  EXPECT_TRUE(app::find_licenses(std::nullopt, std::nullopt).checked.empty());
}

TEST(Licenses, FoundInTheResourceFolderFirst) {
  TempDir dir;
  const auto res = dir.path() / "res";
  write_file(res / "THIRD_PARTY_LICENSES.md", "plain");
  auto search = app::find_licenses(res, dir.path() / "bin");
  EXPECT_EQ(search.found, res / "THIRD_PARTY_LICENSES.md");
  // The search stops at its first hit: the _up_ candidate is missing and the plain one is found,
  // so two paths were examined.
  EXPECT_EQ(search.checked.size(), 2u);
  // The same folder now holds both files, and the _up_ candidate is tried first.
  write_file(res / "_up_" / "THIRD_PARTY_LICENSES.md", "up");
  EXPECT_EQ(app::get_licenses_content(res, std::nullopt), "up");
}

TEST(Licenses, ReadFailures) {
  TempDir dir;
  // A folder of that name still ends the search as a hit, so the failure comes from reading it and
  // not from the search.
  fs::create_directories(dir.path() / "THIRD_PARTY_LICENSES.md");
  EXPECT_EQ(app::get_licenses_content(dir.path(), std::nullopt).error(),
            "Failed to read licenses file: Is a directory (os error 21)");
  TempDir other;
  // A single invalid byte makes the whole read fail; the text is not handed out with a replacement
  // character.
  write_file(other.path() / "THIRD_PARTY_LICENSES.md", "bad \xff text");
  EXPECT_EQ(app::get_licenses_content(other.path(), std::nullopt).error(),
            "Failed to read licenses file: stream did not contain valid UTF-8");
}

TEST(Licenses, WalkSkipsFilesOthersCanWrite) {
  TempDir dir;
  const auto program = dir.path() / "a" / "b" / "bin";
  fs::create_directories(program);
  // This file is nearer to the program folder, but its mode lets everyone write to it, so the walk
  // has to pass it and go on to the 0644 file one folder up.
  write_file(dir.path() / "a" / "THIRD_PARTY_LICENSES.md", "planted", 0666);
  write_file(dir.path() / "THIRD_PARTY_LICENSES.md", "genuine", 0644);
  EXPECT_EQ(app::get_licenses_content(std::nullopt, program), "genuine");
}

TEST(IntegrationScript, UpwardWalk) {
  TempDir dir;
  fs::path program = dir.path();
  // Makes d0 to d10, eleven folders deep, so that ten steps up from d10 end at d0, still inside
  // the temporary folder.
  for (int i = 0; i < 11; ++i) program /= "d" + std::to_string(i);
  fs::create_directories(program);
  // Ten levels above the program folder is beyond the walk.
  write_file(program / "../../../../../../../../../../assets/install-desktop-integration.sh", "too far");
  EXPECT_EQ(app::get_desktop_integration_script(std::nullopt, program).error(),
            "install-desktop-integration.sh not found. Please ensure it exists in the assets folder.");
  // Two levels above the program folder, in d8, and so well within the walk.
  write_file(program.parent_path().parent_path() / "assets" / "install-desktop-integration.sh", "#!/bin/sh\n");
  EXPECT_EQ(app::get_desktop_integration_script(std::nullopt, program), "#!/bin/sh\n");
  // The resource folder comes first.
  write_file(dir.path() / "res" / "install-desktop-integration.sh", "resource");
  EXPECT_EQ(app::get_desktop_integration_script(dir.path() / "res", program), "resource");
  // A script others could have changed is never handed out from the walk.
  ::chmod((program.parent_path().parent_path() / "assets" / "install-desktop-integration.sh").c_str(), 0666);
  // The script in d0 is still out of reach, so nothing else can take the place of the refused one.
  EXPECT_FALSE(app::get_desktop_integration_script(std::nullopt, program).has_value());
}

TEST(AppIcon, SearchAndCopy) {
  TempDir dir;
  const auto out = dir.path() / "copy.png";
  EXPECT_EQ(app::save_app_icon(dir.path() / "res", dir.path() / "bin", out.string()).error(),
            "App icon not found. Please ensure icons/128x128.png exists.");
  // The search comes before the output is created, so a missing icon leaves no empty file behind.
  EXPECT_FALSE(fs::exists(out));
  write_file(dir.path() / "resources" / "icons" / "128x128.png", "icon-bytes");
  fs::create_directories(dir.path() / "build");
  ASSERT_TRUE(app::save_app_icon(std::nullopt, dir.path() / "build", out.string()).has_value());
  EXPECT_EQ(read_file(out), "icon-bytes");
  // The icon is found this time; the folder for the copy is what is missing, and it is not
  // created.
  EXPECT_EQ(app::save_app_icon(std::nullopt, dir.path() / "build", (dir.path() / "no" / "x.png").string()).error(),
            "Failed to create output file: No such file or directory (os error 2)");
  write_file(dir.path() / "res" / "128x128.png", "resource-icon");
  // The resource folder wins over the walk, and the earlier copy is overwritten.
  ASSERT_TRUE(app::save_app_icon(dir.path() / "res", dir.path() / "build", out.string()).has_value());
  EXPECT_EQ(read_file(out), "resource-icon");
}

}  // namespace
