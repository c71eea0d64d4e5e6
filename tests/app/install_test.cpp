/*
 * Tests the command that opens a terminal window to run one fixed pip line. PATH holds just a
 * temporary folder with recorders posing as terminals, so their logs show which one was started
 * and with which arguments.
 */
#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using namespace test_app;

class InstallCommand : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv path_{"PATH", dir_.path().c_str()};
  void terminal(const std::string& name) { write_recorder(dir_.path() / name, dir_.path() / (name + ".log")); }
  std::string log(const std::string& name) {
    // The terminal runs in the background, so its log may appear only after the command has
    // returned.
    EXPECT_TRUE(wait_for_file(dir_.path() / (name + ".log")));
    return read_file(dir_.path() / (name + ".log"));
  }
};

TEST_F(InstallCommand, OnlyTheOneCommandIsAccepted) {
  terminal("xterm");
  // The comparison is exact: a doubled space, another case, a version or a second command is
  // enough for refusal.
  for (const std::string bad : {"pip  install argostranslate", "PIP install argostranslate",
                                "pip install argostranslate==1.9", "pip install argostranslate; rm -rf ~", ""}) {
    EXPECT_EQ(app::run_install_command(bad).error(), "Unsupported install command") << bad;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "xterm.log"));
}

TEST_F(InstallCommand, TerminalOrderAndArguments) {
  terminal("gnome-terminal");
  terminal("xterm");
  ASSERT_TRUE(app::run_install_command(" \n pip install argostranslate\t\n").has_value());
  EXPECT_EQ(log("gnome-terminal"),
            "--\nbash\n-c\npip install argostranslate; read -p 'Press Enter to close...' line\n");
  // Once present, this terminal wins over gnome-terminal, which itself won over xterm above.
  terminal("x-terminal-emulator");
  ASSERT_TRUE(app::run_install_command("pip install argostranslate").has_value());
  EXPECT_EQ(log("x-terminal-emulator"),
            "-e\nbash\n-c\npip install argostranslate; read -p 'Press Enter to close...' line\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "xterm.log"));
}

TEST_F(InstallCommand, NoTerminal) {
  EXPECT_EQ(app::run_install_command("pip install argostranslate").error(), "No supported terminal emulator found");
}

}  // namespace
