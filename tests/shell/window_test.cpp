// The shell in a real window: each test runs shell_test_app with one scenario of the test
// page and checks what the page and the native side report.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace fs = std::filesystem;
using shell::Json;

namespace {

// The status stays -1 when the program could not be started; err then holds the reason instead of
// the program's error output.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs a program to its end with the XDG folders redirected below home, so a test never touches
// the user's own data. Each folder is named after its variable, which database() relies on.
ProgramRun run_program(const std::vector<std::string>& argv, const fs::path& home) {
  std::vector<char*> args;
  // GLib's signature wants mutable strings. The pointers refer into argv, which must stay alive
  // until the call returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar** env = g_get_environ();
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    std::string dir = (home / var).string();
    // The call may move the array, so its return value has to replace the old pointer.
    env = g_environ_setenv(env, var, dir.c_str(), TRUE);
  }
  gchar *out = nullptr, *err = nullptr;
  gint status = -1;
  GError* error = nullptr;
  ProgramRun run;
  if (g_spawn_sync(nullptr, args.data(), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error)) {
    run.status = status;
    run.out = out ? out : "";
    run.err = err ? err : "";
  } else {
    run.err = error->message;
    g_error_free(error);
  }
  g_free(out);
  g_free(err);
  g_strfreev(env);
  return run;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_getenv("DISPLAY")) << "no X display: run the test under tests/with_display.py, as CTest does "
                                        "(scripts/setup installs Xvfb)";
    char tmpl[] = "/tmp/shell-window-XXXXXX";
    home_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // A failed assertion in SetUp skips the test body but not TearDown, so home_ can still be
    // empty here.
    if (!home_.empty()) fs::remove_all(home_);
  }

  // Runs the test app once and returns the JSON it prints after "RESULT " up to the end of that
  // line. Without such a line the test fails and gets an empty object, so callers can go on
  // reading.
  Json scenario(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {SHELL_TEST_APP, "--scenario", name};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ProgramRun run = run_program(argv, home_);
    auto at = run.out.find("RESULT ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no result from " << name << ": " << run.err;
      return Json::object();
    }
    // The marker is 7 characters long. For "RESULT {}" followed by a newline at 9, this takes 9 -
    // 0 - 7 = 2 characters from position 7.
    Json result = Json::parse(run.out.substr(at + 7, run.out.find('\n', at) - at - 7));
    EXPECT_FALSE(result.contains("error")) << result.dump() << "\n" << run.err;
    return result;
  }

  // The minimum count matters because an empty set of checks would otherwise pass the loop without
  // testing anything.
  void expect_all_pass(const Json& result, size_t at_least) {
    const Json& checks = result.value("checks", Json::object());
    EXPECT_GE(checks.size(), at_least) << result.dump();
    for (const auto& [name, verdict] : checks.items()) EXPECT_EQ(verdict, true) << name << ": " << verdict.dump();
  }

  // Reads the file through the separate sqlite3 program, which must be installed, so it sees what
  // the app really stored on disk.
  std::string sqlite(const std::string& query) {
    ProgramRun run = run_program({"sqlite3", database().string(), query}, home_);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  fs::path database() const { return home_ / "XDG_DATA_HOME" / "com.brasmoor.glyphtide" / "glyphtide.db"; }

  fs::path home_;
};

TEST_F(WindowTest, WindowAssetsBridgeAndPermissions) {
  Json result = scenario("basics");
  expect_all_pass(result, 34);
  // Not installed under <prefix>/bin, so the resources sit beside the program.
  EXPECT_EQ(result["notes"]["folders"]["resource"], fs::path(SHELL_TEST_APP).parent_path().string());
  EXPECT_EQ(result["notes"]["folders"]["local_data"], (home_ / "XDG_DATA_HOME" / "com.brasmoor.glyphtide").string());
}

TEST_F(WindowTest, NavigationStaysOnTheAppsOrigin) { expect_all_pass(scenario("navigate"), 2); }

TEST_F(WindowTest, SqlMigrationsApplyOnceAndRefuseChangedText) {
  expect_all_pass(scenario("sql"), 9);
  // The filter leaves out SQLite's own objects, such as the automatic index behind a text primary
  // key.
  EXPECT_EQ(sqlite("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite%' "
                   "ORDER BY name"),
            "_glyphtide_migrations\nidx_created_at\nocr_records\nsettings\n");
  EXPECT_NE(sqlite("SELECT sql FROM sqlite_master WHERE name = 'settings'").find("value TEXT NOT NULL"),
            std::string::npos);
  std::string applied = sqlite("SELECT version, description, applied_at FROM _glyphtide_migrations ORDER BY version");
  EXPECT_EQ(std::count(applied.begin(), applied.end(), '\n'), 2) << applied;

  expect_all_pass(scenario("sql"), 9);
  // The second run uses the same home folder. Unchanged applied_at values show that the migrations
  // were not applied again.
  EXPECT_EQ(sqlite("SELECT version, description, applied_at FROM _glyphtide_migrations ORDER BY version"), applied);
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM ocr_records"), "2\n");

  expect_all_pass(scenario("sql-altered", {"--altered-migration"}), 1);
  EXPECT_EQ(sqlite("SELECT version, description, applied_at FROM _glyphtide_migrations ORDER BY version"), applied);
  auto mode = fs::status(database().parent_path()).permissions();
  // The data folder must be open to its owner only, mode 0700.
  EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_all);
}

TEST_F(WindowTest, DialogsAnswerStringListFolderAndNull) { expect_all_pass(scenario("dialogs"), 9); }

// Two separate processes share one home folder, so the write has to come first.
TEST_F(WindowTest, LocalStorageSurvivesARestart) {
  expect_all_pass(scenario("storage-write"), 1);
  expect_all_pass(scenario("storage-read"), 1);
}

class DragTest : public WindowTest {
 protected:
  Json drag(const std::string& mode) {
    std::vector<std::string> args = {"--drag-source", SHELL_DRAG_SOURCE};
    // The names cover a space and a non-ASCII letter, both of which must survive the trip to the
    // page. files_ keeps the order of the --drop arguments and grows with each call, so a test
    // should drag only once.
    for (const char* name : {"a.png", "b c.txt", "\xc3\xbc.pdf"}) {
      fs::path file = home_ / name;
      FILE* f = std::fopen(file.c_str(), "w");
      std::fclose(f);
      files_.push_back(file.string());
      args.push_back("--drop");
      args.push_back(file.string());
    }
    Json result = scenario("drag-" + mode, args);
    expect_all_pass(result, 1);
    return result["notes"]["events"];
  }
  std::vector<std::string> files_;
};

TEST_F(DragTest, DropGivesHoverThenOneDropAndNoCancel) {
  Json events = drag("drop");
  // At least two events are needed for the first and last to be different ones.
  ASSERT_GE(events.size(), 2u) << events.dump();
  EXPECT_EQ(events.front(), Json::array({"file-drop-hover", files_}));
  EXPECT_EQ(events.back(), Json::array({"file-drop", files_}));
  // The events in between repeat the hover with an empty list, so the paths are sent only at the
  // start and on the drop. With exactly two events the loop has nothing to check.
  for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i], Json::array({"file-drop-hover", Json::array()}));
}

TEST_F(DragTest, LeavingGivesOneCancelAndNoDrop) {
  Json events = drag("leave");
  ASSERT_GE(events.size(), 2u) << events.dump();
  EXPECT_EQ(events.front(), Json::array({"file-drop-hover", files_}));
  // Cancelling carries null instead of a list. Since the loop below accepts only hovers in
  // between, a drop or a second cancel would fail the test.
  EXPECT_EQ(events.back(), Json::array({"file-drop-cancelled", nullptr}));
  for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i], Json::array({"file-drop-hover", Json::array()}));
}

}  // namespace
