/*
 * Checks how util::find_binary picks a program and how the resource folder follows from the
 * program's own path. A lookup tries the environment value, then the candidates in order, then the
 * output of `which`, and accepts a path on existence alone. The fixture points PATH at one
 * temporary folder, so `which` exists only where a test writes a fake one. PATH, the tool's
 * variable and the working folder belong to the whole process, so they have to be put back after
 * use.
 */
#include "util/finder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.hpp"

namespace {

using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_script;

// Runs with PATH set to one folder (holding a fake `which` when given) and restores it.
class FindBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    ::setenv("PATH", dir_.path().c_str(), 1);
    ::unsetenv("GT_TEST_TOOL_PATH");
  }
  // Runs even when an ASSERT has ended the test early, so a failure does not leave later tests
  // with the narrowed PATH.
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("GT_TEST_TOOL_PATH");
  }
  // The text becomes a printf format inside single quotes, so "\\n" in a test reaches printf as an
  // escape and turns into a line feed there. A quote or a percent sign in it would not survive.
  // The scripts can use only shell built-ins or full paths, as PATH holds nothing else.
  void fake_which(const std::string& output) {
    write_script(dir_.path(), "which", "printf '" + output + "'");
  }
  std::expected<std::string, std::string> find(const std::vector<std::string>& candidates = {}) {
    return util::find_binary("GT_TEST_TOOL_PATH", "tool.exe", "tool", candidates);
  }
  TempDir dir_;
  std::string old_path_;
};

TEST_F(FindBinary, EnvironmentValueWinsEvenWhenNotExecutable) {
  write_file(dir_.path() / "plain", "x", 0600);
  write_file(dir_.path() / "cand", "x", 0755);
  ::setenv("GT_TEST_TOOL_PATH", (dir_.path() / "plain").c_str(), 1);
  // The file has mode 0600 and still beats an executable candidate.
  EXPECT_EQ(find({(dir_.path() / "cand").string()}), (dir_.path() / "plain").string());
}

TEST_F(FindBinary, MissingEnvironmentValueFallsToCandidates) {
  write_file(dir_.path() / "second", "x");
  ::setenv("GT_TEST_TOOL_PATH", (dir_.path() / "nothing").c_str(), 1);
  // The missing value is no error, and neither is the missing first candidate; the search simply
  // moves on.
  EXPECT_EQ(find({(dir_.path() / "first").string(), (dir_.path() / "second").string()}),
            (dir_.path() / "second").string());
}

TEST_F(FindBinary, RelativeValueIsAnsweredAsWritten) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  write_file(dir_.path() / "rel-tool", "x");
  ::setenv("GT_TEST_TOOL_PATH", "rel-tool", 1);
  auto r = find();
  // Put back before the check, as the working folder is shared by the whole process and lies
  // inside a temporary folder.
  std::filesystem::current_path(old);
  EXPECT_EQ(r, "rel-tool");
}

TEST_F(FindBinary, WhichOutputIsTrimmedToItsFirstLine) {
  write_file(dir_.path() / "found-tool", "x");
  // printf turns this into the path, a blank and a carriage return, then an empty line and
  // "second". Only the first line counts, and trimming removes its tail.
  fake_which((dir_.path() / "found-tool").string() + " \\r\\n\\nsecond\\n");
  EXPECT_EQ(find(), (dir_.path() / "found-tool").string());
}

TEST_F(FindBinary, FailureMessage) {
  const std::string message = "tool not found. Set GT_TEST_TOOL_PATH or install the binary.";
  ASSERT_FALSE(find().has_value());
  EXPECT_EQ(find({"/nonexistent/a"}).error(), message);  // no `which` on PATH
  fake_which("/nonexistent/tool\\n");
  EXPECT_EQ(find().error(), message);  // `which` names a missing file
  // The printed file does exist, so the exit status is the only ground for refusing it.
  write_script(dir_.path(), "which", "echo /bin/sh; exit 1");
  EXPECT_EQ(find().error(), message);  // unsuccessful `which`
}

// A program in a folder named exactly "bin" has its resources in lib/glyphtide next to that
// folder; "binary" does not qualify. From "libexec" the folder above is taken. Elsewhere, as in a
// build tree, the program's own folder serves.
TEST(ResourceFolder, Layout) {
  EXPECT_EQ(util::resource_folder_for("/usr/bin/glyphtide"), "/usr/lib/glyphtide");
  EXPECT_EQ(util::resource_folder_for("/opt/gt/bin/glyphtide"), "/opt/gt/lib/glyphtide");
  EXPECT_EQ(util::resource_folder_for("/src/build/default/glyphtide"), "/src/build/default");
  EXPECT_EQ(util::resource_folder_for("/src/binary/glyphtide"), "/src/binary");
  EXPECT_EQ(util::resource_folder_for("/usr/lib/glyphtide/libexec/glyphtide"), "/usr/lib/glyphtide");
  EXPECT_EQ(util::resource_folder_for("/src/build/default/libexec/glyphtide"), "/src/build/default");
}

TEST(ResourceFolder, ResolvesInsideTheFolderOfThisProgram) {
  auto exe = util::program_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(util::resource_folder(), util::resource_folder_for(*exe));
  EXPECT_EQ(util::program_folder(), exe->parent_path());
  auto models = util::resolve_resource_dir("models");
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ(*models, util::resource_folder() / "models");
  // A path of several parts is joined in the same way as a single name.
  EXPECT_EQ(util::resolve_resource_dir("models/paddle").value(), util::resource_folder() / "models/paddle");
}

TEST(PathExists, FollowsLinksAndAcceptsFolders) {
  TempDir dir;
  std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  std::filesystem::create_symlink(dir.path(), dir.path() / "self");
  EXPECT_TRUE(util::path_exists(dir.path()));
  EXPECT_TRUE(util::path_exists(dir.path() / "self"));
  // The link itself exists, but its target does not, and the target is what counts.
  EXPECT_FALSE(util::path_exists(dir.path() / "dangling"));
  EXPECT_FALSE(util::path_exists(""));
}

}  // namespace
