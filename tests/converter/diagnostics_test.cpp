// Pandoc's format lists and diagnostics record, against stand-in pandoc scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../util/test_support.hpp"
#include "converter/pandoc_engine.hpp"

namespace {

namespace pe = converter::pandoc_engine;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_script;

// A pandoc whose three answers are shell snippets.
std::string fake_pandoc(const TempDir& dir, const std::string& version, const std::string& inputs = "printf 'markdown\\nhtml\\n'",
                        const std::string& outputs = "printf 'markdown\\nhtml\\n'") {
  // Each snippet is pasted in front of `;;`, so it may hold several commands and may end the
  // script with its own `exit` or `kill`. Without those, the exit status is that of the snippet's
  // last command, and an argument outside the three options prints nothing and exits with 0.
  return write_script(dir.path(), "pandoc",
                      "case \"$1\" in\n"
                      "  --version) " + version + ";;\n"
                      "  --list-input-formats) " + inputs + ";;\n"
                      "  --list-output-formats) " + outputs + ";;\n"
                      "esac")
      .string();
}

struct DiagCase {
  const char* name;
  std::string version;
  std::string inputs;
  std::string outputs;
  // Compared as text, so the order of the keys and the nulls count too.
  const char* expected;  // the record's JSON after "path"
  // gtest finds this by argument-dependent lookup and shows the case's name on failure instead of
  // dumping the struct's bytes.
  friend void PrintTo(const DiagCase& c, std::ostream* os) { *os << c.name; }
};

class PandocDiagnostics : public ::testing::TestWithParam<DiagCase> {};

TEST_P(PandocDiagnostics, RecordFromTheThreeRuns) {
  TempDir dir;
  const auto& c = GetParam();
  const std::string pandoc = fake_pandoc(dir, c.version, c.inputs, c.outputs);
  auto d = pe::get_diagnostics(pandoc);
  ASSERT_TRUE(d) << d.error();
  // The path goes through the JSON library for its quotes and escapes, as it differs on each run.
  // The other members are spelled out in the table.
  EXPECT_EQ(d->serialize().dump(), "{\"path\":" + nlohmann::json(pandoc).dump() + "," + c.expected + "}");
}

const std::string kOk = "printf 'markdown\\nhtml\\n'";
// A macro, not a constant, because adjacent string literals join into one literal and `expected`
// can then keep a plain pointer to it.
#define OK_LISTS R"("inputFormats":["markdown","html"],"outputFormats":["markdown","html"])"
#define NO_VERSION "\"Could not determine Pandoc version from --version output.\""

// The version word may carry brackets, a comma and one leading v: "(v2.19.2)," gives 2.19.2, while
// "vv3" and "-3.1" give none. The text is kept even when no major number comes out of it: "3-rc1"
// is no number, and 4294967296 is 2^32, one more than 32 bits hold. A failing version run still
// counts for what it printed, and its trimmed stderr becomes a warning if there is any. A failing
// list run is stricter: names already printed are dropped and a fixed warning stands in for its
// stderr.
INSTANTIATE_TEST_SUITE_P(
    Table, PandocDiagnostics,
    ::testing::Values(
        DiagCase{"Release", "echo 'pandoc 3.1.11'; echo 'Features: +server'", kOk, kOk,
                 R"("version":"3.1.11","majorVersion":3,)" OK_LISTS R"(,"warnings":[])"},
        DiagCase{"OlderThanSupported", "echo 'pandoc 0.9'", kOk, kOk,
                 R"("version":"0.9","majorVersion":0,)" OK_LISTS
                 R"(,"warnings":["Pandoc version is older than the supported compatibility range."])"},
        DiagCase{"ParenthesisedV", "echo 'pandoc (v2.19.2), built'", kOk, kOk,
                 R"("version":"2.19.2","majorVersion":2,)" OK_LISTS R"(,"warnings":[])"},
        DiagCase{"NoDotInMajor", "echo 'pandoc 3-rc1'", kOk, kOk,
                 R"("version":"3-rc1","majorVersion":null,)" OK_LISTS ",\"warnings\":[" NO_VERSION "]"},
        DiagCase{"MajorAbove32Bits", "echo 'pandoc 4294967296.1'", kOk, kOk,
                 R"("version":"4294967296.1","majorVersion":null,)" OK_LISTS ",\"warnings\":[" NO_VERSION "]"},
        DiagCase{"FailingVersionSilently", "echo 'pandoc 3.1'; exit 1", kOk, kOk,
                 R"("version":"3.1","majorVersion":3,)" OK_LISTS R"(,"warnings":[])"},
        DiagCase{"FailingVersionWithMessage", "echo 'pandoc 3.1'; printf '  broken install \\n' >&2; exit 1", kOk,
                 kOk, R"("version":"3.1","majorVersion":3,)" OK_LISTS R"(,"warnings":["broken install"])"},
        DiagCase{"NoVersionWord", "echo 'vv3 -3.1 pandoc-3.1'", kOk, kOk,
                 R"("version":null,"majorVersion":null,)" OK_LISTS ",\"warnings\":[" NO_VERSION "]"},
        DiagCase{"CrlfAndBlankLines", "echo 'pandoc 3.1'", "printf '\\r\\n  markdown \\r\\n\\n\\thtml\\r\\n'",
                 "printf ''", R"("version":"3.1","majorVersion":3,"inputFormats":["markdown","html"],)"
                              R"("outputFormats":[],"warnings":[])"},
        DiagCase{"ListFailsAfterNames", "echo 'pandoc 3.1'", "printf 'markdown\\n'; echo oops >&2; exit 1", kOk,
                 R"("version":"3.1","majorVersion":3,"inputFormats":[],"outputFormats":["markdown","html"],)"
                 R"("warnings":["Could not list Pandoc input formats: Failed to get supported input formats"])"},
        DiagCase{"KilledBySignal", "echo 'pandoc 3.1'; kill -9 $$", "kill -9 $$", "kill -9 $$",
                 R"("version":"3.1","majorVersion":3,"inputFormats":[],"outputFormats":[],)"
                 R"("warnings":["Could not list Pandoc input formats: Failed to get supported input formats",)"
                 R"("Could not list Pandoc output formats: Failed to get supported formats"])"}),
    [](const auto& info) { return std::string(info.param.name); });

// A pandoc that starts and then fails still yields a record with warnings, as the table shows.
// Only a failed start becomes an error, and it carries the path as given and the system's reason.
TEST(PandocDiagnostics, FailsOnlyWhenPandocCannotBeStarted) {
  EXPECT_EQ(pe::get_diagnostics("/nonexistent/pandoc").error(),
            "Failed to execute /nonexistent/pandoc: No such file or directory (os error 2)");
  EXPECT_EQ(pe::get_diagnostics("").error(), "Failed to execute : No such file or directory (os error 2)");
}

TEST(PandocFormatLists, FailuresKeepTheirFixedMessages) {
  TempDir dir;
  // The input list prints a name and a reason before failing, and neither may reach the caller.
  // The output list dies by a signal, which has to count as a failure like a non-zero exit.
  const std::string pandoc = fake_pandoc(dir, "true", "printf 'html\\n'; echo why >&2; exit 1", "kill -9 $$");
  EXPECT_EQ(pe::get_input_formats(pandoc).error(), "Failed to get supported input formats");
  EXPECT_EQ(pe::get_supported_formats(pandoc).error(), "Failed to get supported formats");
  // A pandoc that never started is reported with the system's reason, not with the fixed message
  // for a failed run.
  EXPECT_EQ(pe::get_supported_formats("/nonexistent/pandoc").error(),
            "Failed to execute /nonexistent/pandoc: No such file or directory (os error 2)");
}

TEST(PandocFormatLists, LookupThroughTheEnvironmentVariable) {
  TempDir dir;
  // The output list has an empty line in the middle and no newline at its end: the first must not
  // become a name, and the last name must not be lost.
  const std::string pandoc = fake_pandoc(dir, "true", "printf 'a\\n'", "printf 'gfm\\n\\nhtml'");
  // Has to be set before the lookups below and stay in scope until the last of them. The two list
  // calls get no path, so the variable is what leads them to the script.
  ScopedEnv env("GLYPHTIDE_PANDOC_PATH", pandoc.c_str());
  EXPECT_EQ(pe::find_pandoc_binary(), pandoc);
  EXPECT_EQ(pe::get_supported_formats(std::nullopt), (std::vector<std::string>{"gfm", "html"}));
  EXPECT_EQ(pe::get_input_formats(std::nullopt), (std::vector<std::string>{"a"}));
}

TEST(PandocFormatLists, ParseKeepsOrderAndDuplicatesAndReplacesBadBytes) {
  // Lines are trimmed of Unicode white space too: U+3000 alone on a line leaves nothing, so that
  // line is dropped like the empty one. The second x stays, as the list is not made unique.
  EXPECT_EQ(pe::parse_format_list(" x \r\n\n\u3000\ny\nx"), (std::vector<std::string>{"x", "y", "x"}));
  // The byte 0xFF can't occur in UTF-8. It becomes U+FFFD, whose three bytes are EF BF BD, and the
  // name is kept.
  EXPECT_EQ(pe::parse_format_list("a\xff\n"), (std::vector<std::string>{"a\xEF\xBF\xBD"}));
  EXPECT_TRUE(pe::parse_format_list("").empty());
}

}  // namespace
