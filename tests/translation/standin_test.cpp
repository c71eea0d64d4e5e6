// The embedded scripts under the real Python, against the stand-in toolkit in a virtual
// environment whose argos-translate starts with the venv's interpreter line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../util/test_support.hpp"
#include "translation/argos_engine.hpp"
#include "util/process.hpp"

namespace {

namespace ae = translation::argos_engine;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Builds a fresh environment for one test. A constructor cannot use ASSERT macros, so a failed
// build is kept in ok() and error(), and a test must assert ok() before it relies on the paths.
class Standin {
 public:
  explicit Standin(std::vector<std::string> options = {})
      : data_(dir_.path() / "data"), env_("ARGOS_STANDIN_DATA", data_.c_str()) {
    // The script and the target folder go in front of the caller's options: {"--pairs", "de-en"}
    // becomes script, folder, "--pairs", "de-en". GLYPHTIDE_SOURCE_DIR must be a string literal,
    // as it is joined to the next one at compile time.
    options.insert(options.begin(), {GLYPHTIDE_SOURCE_DIR "/tests/translation/standin/make_standin.py",
                                     dir_.path().string()});
    // Named by its full path so that the search path has no say in which Python builds the
    // environment.
    auto r = util::run_command("/usr/bin/python3", options);
    ok_ = r && r->status.success();
    // If the builder ran and failed, its standard error tells why; if it could not be started,
    // only the runner's message exists.
    if (!ok_) error_ = r ? r->stderr_bytes : r.error();
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  std::string argos() const { return (dir_.path() / "venv/bin/argos-translate").string(); }
  std::string python() const { return (dir_.path() / "venv/bin/python3").string(); }
  // Read anew at each call. The log covers the whole life of the object, so counts taken from it
  // add up over several translations.
  std::string events() const { return read_file(data_ / "events.log"); }

 private:
  // The order of these members matters: data_ is built from dir_ and env_ from data_. Destruction
  // runs backwards, so the variable is dealt with before the folder.
  TempDir dir_;
  std::filesystem::path data_;
  ScopedEnv env_;
  bool ok_ = false;
  std::string error_;
};

// Counts overlapping matches as well, since the search resumes one character after the last hit:
// "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// No de->fr package exists, so the first call must fetch both legs, and the second must manage
// with what the first one installed.
TEST(StandinArgos, TranslatesThroughEnglishAndInstallsOnce) {
  Standin argos;  // only de->en and en->fr are offered
  ASSERT_TRUE(argos.ok()) << argos.error();
  EXPECT_EQ(ae::resolve_argos_python(argos.argos()), argos.python());

  std::vector<std::string> events;
  auto first = ae::perform_translation("Grüße \"x\"\n", "de", "fr", argos.argos(),
                                       [&](const std::string& p) { events.push_back(p); });
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "[de>en>fr]Grüße \"x\"\n");
  // Two downloads, each rising to 100.0 with one decimal.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::count(events.begin(), events.end(), "100.0"), 2);
  EXPECT_EQ(events.back(), "100.0");
  for (size_t i = 1; i < events.size(); ++i) {
    // A value may be lower than the one before only right after "100.0", where the second download
    // begins.
    EXPECT_TRUE(std::stod(events[i]) >= std::stod(events[i - 1]) || events[i - 1] == "100.0") << events[i];
    // The point and one digit make two characters: "50.0" has size 4 and its point at 2. Without a
    // point the subtraction from npos wraps to size + 1, which fails for "100" with 4.
    EXPECT_EQ(events[i].size() - events[i].find('.'), 2u) << events[i];
  }
  EXPECT_EQ(count(argos.events(), "installed "), 2u);

  events.clear();
  auto second = ae::perform_translation("again", "de", "fr", argos.argos(), [&](const std::string& p) { events.push_back(p); });
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "[de>en>fr]again");
  // Nothing was downloaded, so there was nothing to report. The log agrees: still two
  // installations, although two translations have now left two index refreshes.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(count(argos.events(), "installed "), 2u);
  EXPECT_EQ(count(argos.events(), "index refreshed"), 2u);

  // Comparing the result with a plain vector also fails when it holds an error, so no separate
  // check is needed.
  EXPECT_EQ(ae::get_installed_languages(argos.argos()), (std::vector<std::string>{"de", "en", "fr"}));
  EXPECT_EQ(ae::get_available_languages(argos.argos()), (std::vector<std::string>{"de", "en", "fr"}));
}

// A long text (a few pages of a recognised PDF) and texts the command line could not carry
// at all come back whole.
TEST(StandinArgos, LongTextsAndEveryCharacter) {
  Standin argos({"--pairs", "de-en"});
  ASSERT_TRUE(argos.ok()) << argos.error();
  // One mebibyte is well above the 128 KiB that Linux accepts for a single program argument, so
  // the text must reach the script by another way.
  std::string long_text;
  while (long_text.size() < (1u << 20)) long_text += "Zeile " + std::to_string(long_text.size()) + " äöü €\n";
  // The length 3 keeps the zero byte; without it the string would end after "a".
  for (const std::string& text : {long_text, std::string("a\0b", 3), std::string(), std::string("\r\n\t '\"\\$")}) {
    auto got = ae::perform_translation(text, "de", "en", argos.argos(), [](const std::string&) {});
    // The error is cut because it might otherwise put a very long text into the test's output.
    ASSERT_TRUE(got) << got.error().substr(0, 500);
    EXPECT_EQ(*got, "[de>en]" + text) << text.size();
  }
}

TEST(StandinArgos, NoPackageMessages) {
  Standin argos({"--pairs", "de-en"});
  ASSERT_TRUE(argos.ok()) << argos.error();
  auto to_english = ae::perform_translation("x", "xx", "en", argos.argos(), [](const std::string&) {});
  ASSERT_FALSE(to_english);
  // Only the end is compared here, while the pivot case below fixes the whole text, including the
  // progress note before the error.
  EXPECT_TRUE(to_english.error().ends_with("Error: No package found for xx -> en\n")) << to_english.error();
  // Away from English: the source's package to English is still fetched before the refusal.
  auto pivot = ae::perform_translation("x", "de", "es", argos.argos(), [](const std::string&) {});
  ASSERT_FALSE(pivot);
  EXPECT_EQ(pivot.error(), "Downloading de->en...\nError: No package found for de -> es (and pivot failed)\n");
  // The refused translation leaves its first leg behind: the package de->en stays installed.
  EXPECT_EQ(ae::get_installed_languages(argos.argos()), (std::vector<std::string>{"de", "en"}));
}

// With no packages at all, both lists are successful empty results, not errors.
TEST(StandinArgos, EmptyIndexAndNothingInstalled) {
  Standin argos({"--pairs", ""});
  ASSERT_TRUE(argos.ok()) << argos.error();
  EXPECT_EQ(ae::get_available_languages(argos.argos()), std::vector<std::string>{});
  EXPECT_EQ(ae::get_installed_languages(argos.argos()), std::vector<std::string>{});
}

struct DiagCase {
  const char* name;
  std::vector<std::string> options;
  const char* record;  // the record's JSON after "pythonPath"
  friend void PrintTo(const DiagCase& c, std::ostream* os) { *os << c.name; }
};

class StandinDiagnostics : public ::testing::TestWithParam<DiagCase> {};

// The record is compared as text, so the order of keys counts. The two paths differ for each run
// and are therefore joined in here, not kept in the table.
TEST_P(StandinDiagnostics, Record) {
  Standin argos(GetParam().options);
  ASSERT_TRUE(argos.ok()) << argos.error();
  auto d = ae::get_diagnostics(argos.argos());
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->serialize().dump(), R"({"argosPath":")" + argos.argos() + R"(","pythonPath":")" + argos.python() +
                                       "\"," + GetParam().record + "}");
}

// The package metadata is asked first, then the module's own version attribute. If both are
// missing the version reads "unknown", which still counts as a working import: the capabilities
// stay and no warning is added.
INSTANTIATE_TEST_SUITE_P(
    Table, StandinDiagnostics,
    ::testing::Values(
        DiagCase{"Metadata", {}, R"("version":"1.9.6","capabilities":["python-import","list-installed-languages"],"warnings":[])"},
        DiagCase{"DunderVersion", {"--version", "none", "--dunder-version", "2.0.1"},
                 R"("version":"2.0.1","capabilities":["python-import","list-installed-languages"],"warnings":[])"},
        DiagCase{"Unknown", {"--version", "none"},
                 R"("version":"unknown","capabilities":["python-import","list-installed-languages"],"warnings":[])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandinDiagnostics, InterpreterWithoutThePackage) {
  Standin argos({"--without-package"});
  ASSERT_TRUE(argos.ok()) << argos.error();
  auto d = ae::get_diagnostics(argos.argos());
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->version, std::nullopt);
  EXPECT_EQ(d->capabilities, std::vector<std::string>{});
  ASSERT_EQ(d->warnings.size(), 2u);
  // Only the two ends of the traceback are compared, because the lines between them depend on the
  // Python in use.
  EXPECT_TRUE(d->warnings[0].starts_with("Could not import argostranslate: Traceback")) << d->warnings[0];
  EXPECT_TRUE(d->warnings[0].ends_with("No module named 'argostranslate'")) << d->warnings[0];
  EXPECT_TRUE(d->warnings[1].starts_with("Could not list installed Argos languages: Traceback")) << d->warnings[1];
  // This warning keeps the final line feed of standard error, while the import warning above has
  // it trimmed away.
  EXPECT_TRUE(d->warnings[1].ends_with("No module named 'argostranslate'\n")) << d->warnings[1];
  auto t = ae::perform_translation("x", "de", "en", argos.argos(), [](const std::string&) {});
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().ends_with("No module named 'argostranslate'\n")) << t.error();
}

}  // namespace
