/*
 * Tests the commands that report paths: default tool locations, the folder to open first, the
 * downloads folder and the Pandoc lookup. Tool lookups are replaced through the function members
 * of Services or steered by PATH, HOME and the override variable, to keep the results independent
 * of the machine. Failed lookups have to show up as empty fields, not as errors.
 */
#include <gtest/gtest.h>

#include "converter/pandoc_engine.hpp"
#include "support.hpp"
#include "util/finder.hpp"

namespace {

using namespace test_app;

class DefaultPaths : public ::testing::Test {
 protected:
  TempDir dir_;
  // No tool on the search path, no override variables.
  ScopedEnv path_{"PATH", dir_.path().c_str()};
  ScopedEnv pandoc_{"GLYPHTIDE_PANDOC_PATH", nullptr};
  // Starts with Tesseract and Pandoc both reported as not found; a test replaces the entries it
  // needs.
  app::Services services = fake_services();
};

TEST_F(DefaultPaths, NothingFoundAndNoHome) {
  ScopedEnv home("HOME", nullptr), profile("USERPROFILE", nullptr);
  auto p = app::get_default_paths(services);
  EXPECT_EQ(p.tesseract, std::nullopt);
  EXPECT_EQ(p.argos, std::nullopt);
  EXPECT_EQ(p.explorer, std::nullopt);
  EXPECT_EQ(p.pandoc, std::nullopt);
  EXPECT_EQ(app::to_json(p).dump(), R"({"tesseract":null,"pandoc":null,"argos":null,"explorer":null})");
}

TEST(DefaultServices, PandocIsTheEngineLookup) {
  TempDir dir;
  write_script(dir.path() / "pandoc", "exit 0");
  ScopedEnv p("GLYPHTIDE_PANDOC_PATH", (dir.path() / "pandoc").c_str());
  EXPECT_EQ(app::default_services().find_pandoc(), (dir.path() / "pandoc").string());
}

TEST_F(DefaultPaths, ExplorerFolder) {
  TempDir home;
  ScopedEnv h("HOME", home.path().c_str()), profile("USERPROFILE", nullptr);
  // Without a Pictures entry the home folder itself is the answer.
  EXPECT_EQ(app::get_default_paths(services).explorer, home.path().string());
  write_file(home.path() / "Pictures", "not a folder");
  // Existing is enough: a plain file called Pictures is returned just like a folder.
  EXPECT_EQ(app::get_default_paths(services).explorer, (home.path() / "Pictures").string());
  TempDir other;
  fs::create_directory(other.path() / "Pictures");
  ScopedEnv p("USERPROFILE", other.path().c_str());
  // HOME is still set here, so this shows that USERPROFILE takes precedence.
  EXPECT_EQ(app::get_default_paths(services).explorer, (other.path() / "Pictures").string());
}

TEST_F(DefaultPaths, ToolsFound) {
  // Argos is looked up on PATH, unlike the other two tools, which come from the replaceable
  // services.
  write_script(dir_.path() / "argos-translate", "exit 0");
  services.find_tesseract = [] { return std::expected<std::string, std::string>("/opt/tess"); };
  services.find_pandoc = [] { return std::expected<std::string, std::string>("/opt/pandoc"); };
  auto paths = app::get_default_paths(services);
  EXPECT_EQ(paths.tesseract, "/opt/tess");
  EXPECT_EQ(paths.argos, (dir_.path() / "argos-translate").string());
  EXPECT_EQ(paths.pandoc, "/opt/pandoc");
}

TEST(DownloadsPath, FromTheShellLookup) {
  FakeApp fake;
  EXPECT_EQ(app::get_downloads_path(fake), std::nullopt);
  fake.downloads = "/home/u/Downloads";
  EXPECT_EQ(app::get_downloads_path(fake), "/home/u/Downloads");
  fake.downloads = "/home/u/\xff";
  // JSON strings must be UTF-8, so the invalid byte is replaced by U+FFFD (ef bf bd). The call
  // below checks that the same text arrives through the dispatcher.
  EXPECT_EQ(app::get_downloads_path(fake), "/home/u/\xef\xbf\xbd");
  auto a = call("get_downloads_path", "{}", fake_services(), fake);
  EXPECT_EQ(a.value, "/home/u/\xef\xbf\xbd");
}

TEST(FindPandoc, NotFoundMessage) {
  TempDir dir;
  ScopedEnv path("PATH", dir.path().c_str()), pandoc("GLYPHTIDE_PANDOC_PATH", nullptr), home("HOME", nullptr);
  // The lookup as find_pandoc_binary makes it, without the fixed locations of this machine.
  EXPECT_EQ(util::find_binary("GLYPHTIDE_PANDOC_PATH", "pandoc.exe", "pandoc", {"/nonexistent/pandoc"}).error(),
            "pandoc not found. Set GLYPHTIDE_PANDOC_PATH or install the binary.");
}

}  // namespace
