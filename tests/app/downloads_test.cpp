// get_downloads_path through the shell's folder lookup, from the desktop's user-dirs file.
// GLib reads that file once per process, so each case runs in a fresh child process.
#include <gtest/gtest.h>

#include "shell/paths.hpp"
#include "support.hpp"

namespace {

using namespace test_app;

class ShellFolders : public FakeApp {
 public:
  std::optional<fs::path> download_dir() const override { return shell::download_folder(); }
};

// Exits 0 when the command answers `expected` with `user_dirs` as the desktop's file.
[[noreturn]] void answer_with(const std::string& user_dirs, const shell::Json& expected) {
  bool right = false;
  {
    TempDir config;  // gone before the exit below, which runs no destructors
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    write_file(config.path() / "user-dirs.dirs", user_dirs);
    ShellFolders app;
    const auto answer = call("get_downloads_path", "{}", fake_services(), app);
    right = answer.ok && answer.value == expected;
  }
  std::_Exit(right ? 0 : 1);
}

class DownloadsPath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DownloadsPath, FromTheUserDirsFile) {
  EXPECT_EXIT(answer_with("XDG_DOWNLOAD_DIR=\"/srv/My Downloads\"\n", "/srv/My Downloads"),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(DownloadsPath, NullWhenTheDesktopNamesNone) {
  EXPECT_EXIT(answer_with("XDG_PICTURES_DIR=\"/srv/pictures\"\n", nullptr), ::testing::ExitedWithCode(0), "");
}

}  // namespace
