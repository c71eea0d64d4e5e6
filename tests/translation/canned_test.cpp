// The program side of the scripts' protocols, against an interpreter that ignores its script
// and prints what each case tells it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../util/test_support.hpp"
#include "translation/argos_engine.hpp"

namespace {

namespace ae = translation::argos_engine;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_script;

// argos-translate with a line that names no Python, so that "python3" beside it is chosen.
class Canned {
 public:
  // The body runs as a shell script in place of Python and receives the arguments meant for
  // Python, so a body may branch on them, as the case on "$2" in the diagnostics test does.
  explicit Canned(const std::string& body) {
    write_file(dir_.path() / "argos-translate", "#!/bin/sh\n", 0755);
    write_script(dir_.path(), "python3", body);
  }
  std::string argos() const { return (dir_.path() / "argos-translate").string(); }

 private:
  // Held as a member so that the folder outlasts the calls made with argos(); the object must stay
  // alive while the path is in use.
  TempDir dir_;
};

struct TranslationCase {
  const char* name;
  // Shell text for the fake interpreter. What it prints and its exit status are all that the
  // program side gets to see.
  const char* body;
  // Chooses which side of the result is compared with expected: the value when true, the error
  // when false.
  bool ok;
  const char* expected;  // the translation or the error
  // Progress texts in the order of the callbacks. An empty list is a claim too: the callback must
  // not have run.
  std::vector<std::string> events;
  // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
  // struct's raw bytes.
  friend void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.name; }
};

class TranslationOutput : public ::testing::TestWithParam<TranslationCase> {};

// On success only the last line of the output is the answer, decoded when it is Base64 and
// otherwise returned trimmed. "R3LDvMOfZQ==" gives "Grüße", while "aGk" lacks its padding and
// comes back as written. Output ending in "\n\n" has an empty last line, so the answer is empty.
// Valid Base64 holding bad UTF-8 is an error: "//4=" is FF FE, wrong at index 0, and "YcM=" is 61
// C3, where the lead byte at index 1 has no successor.
TEST_P(TranslationOutput, Rules) {
  const auto& c = GetParam();
  Canned canned(c.body);
  std::vector<std::string> events;
  auto r = ae::perform_translation("text", "de", "en", canned.argos(), [&](const std::string& p) { events.push_back(p); });
  // Asserted before the contents are compared, so that below both sides are known to be of the
  // kind the case expects.
  ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error());
  EXPECT_EQ(r ? *r : r.error(), c.expected);
  EXPECT_EQ(events, c.events);
}

// When the script fails, other text on standard output wins and is trimmed: "  oops " becomes
// "oops" and standard error is dropped. Standard output that begins with a progress line gives way
// to standard error, which is passed on untrimmed with its line feeds. That holds even if more
// text follows the progress, so FailureProgressThenText, which writes nothing to standard error,
// ends with an empty message. Death by a signal counts as a failure like a non-zero exit.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslationOutput,
    ::testing::Values(
        TranslationCase{"Base64LastLine", "echo 'Downloading'; echo 'R3LDvMOfZQ=='", true, "Grüße", {}},
        TranslationCase{"CrlfLastLine", "printf 'aGk=\\r\\n'", true, "hi", {}},
        TranslationCase{"NotBase64", "echo '  not base64! '", true, "not base64!", {}},
        TranslationCase{"MissingPadding", "echo aGk", true, "aGk", {}},
        TranslationCase{"InvalidUtf8Inside", "echo '//4='", false,
                        "Failed to decode UTF-8: invalid utf-8 sequence of 1 bytes from index 0", {}},
        TranslationCase{"CutUtf8Inside", "echo 'YcM='", false,
                        "Failed to decode UTF-8: incomplete utf-8 byte sequence from index 1", {}},
        TranslationCase{"EmptyOutput", "true", true, "", {}},
        TranslationCase{"EndsInEmptyLine", "printf 'aGk=\\n\\n'", true, "", {}},
        TranslationCase{"BareProgressPrefix", "echo 'DOWNLOAD_PROGRESS:'; echo '  DOWNLOAD_PROGRESS: 7.5 '; echo aGk=",
                        true, "hi", {"", "7.5"}},
        TranslationCase{"FailureWithOnlyProgress",
                        "echo 'DOWNLOAD_PROGRESS: 50.0'; echo 'Downloading de->en...' >&2; echo 'Error: boom' >&2; exit 1",
                        false, "Downloading de->en...\nError: boom\n", {"50.0"}},
        TranslationCase{"FailureProgressThenText", "echo 'DOWNLOAD_PROGRESS: 10.0'; echo later; exit 1", false, "",
                        {"10.0"}},
        TranslationCase{"FailureWithOtherText", "printf '  oops \\n'; echo ignored >&2; exit 1", false, "oops", {}},
        TranslationCase{"KilledBySignal", "echo partial >&2; kill -9 $$", false, "partial\n", {}},
        TranslationCase{"EnvironmentPair", "printf %s \"$PYTHONIOENCODING\" | base64", true, "utf-8", {}},
        TranslationCase{"StdoutNotUtf8", "printf '\\377\\n'", false,
                        "Failed to run translation script: Failed to read stdout: stream did not contain valid UTF-8",
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LanguagesCase {
  const char* name;
  const char* body;
  bool ok;
  std::vector<std::string> codes;  // the list, or the error as its only entry
  friend void PrintTo(const LanguagesCase& c, std::ostream* os) { *os << c.name; }
};

class LanguageOutput : public ::testing::TestWithParam<LanguagesCase> {};

// Both list functions go through the same table, so a change to the parsing of one must be made to
// the other as well.
TEST_P(LanguageOutput, Rules) {
  const auto& c = GetParam();
  Canned canned(c.body);
  for (auto list : {ae::get_installed_languages, ae::get_available_languages}) {
    auto r = list(canned.argos());
    ASSERT_EQ(r.has_value(), c.ok);
    // The error is wrapped in a one-entry vector to give both branches one type; codes is written
    // the same way for failing cases.
    EXPECT_EQ(r ? *r : std::vector<std::string>{r.error()}, c.codes);
  }
}

// The output is trimmed as a whole and then split at commas, with the pieces left alone: "de, en"
// yields "de" and " en", and "de,,en," yields four entries, two of them empty. Blank output is an
// empty list, not a list with one empty code. After a successful exit, output that starts with
// exactly "Error:" is still an error; lower case or a later position makes it an ordinary entry.
// After a failed exit the message is standard error alone, so SilentFailure reports an empty text
// although "de" was printed.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageOutput,
    ::testing::Values(LanguagesCase{"Codes", "echo de,en,fr", true, {"de", "en", "fr"}},
                      LanguagesCase{"BlanksKept", "echo 'de, en'", true, {"de", " en"}},
                      LanguagesCase{"TrailingComma", "echo 'de,,en,'", true, {"de", "", "en", ""}},
                      LanguagesCase{"OnlyWhiteSpace", "printf ' \\n\\t\\n'", true, {}},
                      LanguagesCase{"ErrorLine", "echo '  Error: index unreachable'", false, {"Error: index unreachable"}},
                      LanguagesCase{"BareError", "echo 'Error:'", false, {"Error:"}},
                      LanguagesCase{"LowerCaseError", "echo 'error: x'", true, {"error: x"}},
                      LanguagesCase{"ErrorAfterStart", "echo 'de,Error: x'", true, {"de", "Error: x"}},
                      LanguagesCase{"StandardErrorIgnoredOnSuccess", "echo warn >&2; echo de", true, {"de"}},
                      LanguagesCase{"SilentFailure", "echo de; exit 1", false, {""}},
                      LanguagesCase{"InterpreterReport", "echo 'Traceback: no module' >&2; exit 1", false,
                                    {"Traceback: no module\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptRuns, InterpreterThatCannotStart) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  // An empty Argos path resolves to the bare "python3", which the search path lacks.
  EXPECT_EQ(ae::get_installed_languages("").error(),
            "Failed to run python script: Failed to execute python3: No such file or directory (os error 2)");
  // The verb differs from the one above because translation goes through the streaming runner,
  // which says "spawn", and the language list through the plain one, which says "execute".
  EXPECT_EQ(ae::perform_translation("t", "de", "en", "", [](const std::string&) {}).error(),
            "Failed to run translation script: Failed to spawn python3: No such file or directory (os error 2)");
  // An interpreter that cannot start is no error of the diagnostics: the record is still returned,
  // and both failures appear in it as warnings.
  auto d = ae::get_diagnostics("");
  ASSERT_TRUE(d);
  // The record is compared as text, which also fixes the order of the keys and the null version.
  // The raw strings need the delimiter j because the messages contain a closing parenthesis
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(d->serialize().dump(),
            R"j({"argosPath":"","pythonPath":"python3","version":null,"capabilities":[],"warnings":[)j"
            R"j("Could not import argostranslate: Failed to run python script: Failed to execute python3: No such file or directory (os error 2)",)j"
            R"j("Could not list installed Argos languages: Failed to run python script: Failed to execute python3: No such file or directory (os error 2)"]})j");
}

TEST(ScriptRuns, DiagnosticsOfASilentVersionScript) {
  // The version script is the one that reads package metadata.
  Canned canned("case \"$2\" in *importlib*) printf ' \\n';; *) echo 'Error: storage unreadable';; esac");
  auto d = ae::get_diagnostics(canned.argos());
  ASSERT_TRUE(d);
  // The script printed only blanks and succeeded. That counts as no output, so there is no
  // version, rather than an empty one.
  EXPECT_EQ(d->version, std::nullopt);
  EXPECT_EQ(d->capabilities, std::vector<std::string>{});
  // The warnings stand in the order version, then languages. The second script exits with 0, and
  // its "Error:" line alone turns it into a failure.
  EXPECT_EQ(d->warnings, (std::vector<std::string>{
                             "Could not import argostranslate: Argos version command returned no output",
                             "Could not list installed Argos languages: Error: storage unreadable"}));
}

// A null path asks for a lookup, unlike the empty string above, which is taken as a given path and
// leads to the bare "python3".
TEST(ScriptRuns, LookupFailureStartsNothing) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  ScopedEnv home("HOME", nullptr);
  for (auto list : {ae::get_installed_languages, ae::get_available_languages}) {
    EXPECT_EQ(list(std::nullopt).error(), "Argos Translate not found");
  }
  // Here the diagnostics do fail: without a command there is no record to fill, whereas a broken
  // interpreter only adds warnings.
  EXPECT_EQ(ae::get_diagnostics(std::nullopt).error(), "Argos Translate not found");
  EXPECT_EQ(ae::perform_translation("t", "de", "en", std::nullopt, [](const std::string&) {}).error(),
            "Argos Translate not found");
}

// The quotes, the line feed and the backslash would end or change a Python string literal if they
// were pasted in raw. Encoded, the bytes 64 65 22 0A become "ZGUiCg==" and 65 27 6E 5C become
// "ZSduXA==", which need no escaping.
TEST(TranslationScript, ValuesEnterOnlyAsBase64) {
  const std::string script = ae::translation_script("de\"\n", "e'n\\");
  EXPECT_NE(script.find("b64decode(\"ZGUiCg==\")"), std::string::npos);
  EXPECT_NE(script.find("b64decode(\"ZSduXA==\")"), std::string::npos);
  // Base64 has no '@' in its alphabet, so one found here could only stem from the script's own
  // text.
  EXPECT_EQ(script.find('@'), std::string::npos);
}

}  // namespace
