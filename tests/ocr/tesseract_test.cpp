// The Tesseract runner and its diagnostics, against stand-in scripts and the installed program.
#include "ocr/tesseract_engine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_env.hpp"
#include "images.hpp"
#include "test_dir.hpp"

namespace {

namespace te = ocr::tesseract_engine;

struct VersionCase {
  const char* name;
  const char* text;
  // Empty if no word of the text qualifies as a version.
  std::optional<std::string> version;
  friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class ParseVersion : public ::testing::TestWithParam<VersionCase> {};

// A version word starts with a digit after an optional small "v", which is dropped along with
// surrounding punctuation: "(4.1.1)," gives "4.1.1".
TEST_P(ParseVersion, FindsTheFirstVersionWord) { EXPECT_EQ(te::parse_tesseract_version(GetParam().text), GetParam().version); }

// "V5.1" doesn't qualify because of its capital, so the search goes on to "4". A "v" without a
// digit is passed over, and the no-break space U+00A0 separates words like an ordinary one.
INSTANTIATE_TEST_SUITE_P(Table, ParseVersion,
                         ::testing::Values(VersionCase{"Release", "tesseract 5.3.4\n leptonica-1.82.0\n", "5.3.4"},
                                           VersionCase{"LeadingV", "tesseract v5.0.0-alpha", "5.0.0-alpha"},
                                           VersionCase{"Punctuation", "tesseract (4.1.1), built", "4.1.1"},
                                           VersionCase{"NoDot", "tesseract 5rc1", "5rc1"},
                                           VersionCase{"UpperCaseVSkipped", "tesseract V5.1 then 4", "4"},
                                           VersionCase{"LoneV", "v v 3.05", "3.05"},
                                           VersionCase{"UnicodeSpace", "tesseract\u00a07.0", "7.0"},
                                           VersionCase{"NoDigits", "no version here", std::nullopt},
                                           VersionCase{"Empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ideographic space U+3000 counts as blank too. Entries that stay keep their own spaces, as "
// b " shows.
TEST(KeepNonblankLines, DropsBlankEntriesInPlace) {
  std::vector<std::string> lines = {"a", "", " \t\n", " b ", "\u3000", "c"};
  te::keep_nonblank_lines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", " b ", "c"}));
}

struct DiagCase {
  const char* name;
  const char* script;
  // Spliced into the expected text as it stands, so it must be compact JSON with the keys in the
  // record's order.
  const char* version;  // JSON text of the expected fields after "path"
  friend void PrintTo(const DiagCase& c, std::ostream* os) { *os << c.name; }
};

class Diagnostics : public ::testing::TestWithParam<DiagCase> {};

// Comparing the dumped text instead of parsed values also pins the order of the keys. The path
// goes through the JSON library so that it is escaped the same way on both sides.
TEST_P(Diagnostics, RecordFromVersionOutput) {
  TestDir dir;
  const std::string program = write_script(dir / "tesseract", GetParam().script);
  auto record = te::get_diagnostics(program);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->dump(), "{\"path\":" + nlohmann::json(program).dump() + "," + GetParam().version + "}");
}

// A failing exit doesn't discard a version that was printed; the trimmed error output becomes a
// warning. The major version is the number before the first dot, or the whole word without one:
// "4" gives 4, but "5rc1" is no number and gives null with a warning. 4294967296 is 2^32, one more
// than 32 unsigned bits can hold, and ends the same way.
INSTANTIATE_TEST_SUITE_P(
    Table, Diagnostics,
    ::testing::Values(
        DiagCase{"Release", "echo 'tesseract 5.3.4'; echo ' leptonica-1.82.0'",
                 R"("version":"5.3.4","majorVersion":5,"warnings":[])"},
        DiagCase{"Alpha", "echo 'tesseract v5.0.0-alpha'", R"("version":"5.0.0-alpha","majorVersion":5,"warnings":[])"},
        DiagCase{"NoDot", "echo 'tesseract 4'", R"("version":"4","majorVersion":4,"warnings":[])"},
        DiagCase{"ReleaseCandidate", "echo 'tesseract 5rc1'",
                 R"("version":"5rc1","majorVersion":null,"warnings":["Could not determine Tesseract version from --version output."])"},
        DiagCase{"BannerOnStandardError", "echo 'tesseract 3.05.02' >&2",
                 R"("version":"3.05.02","majorVersion":3,"warnings":[])"},
        DiagCase{"FailingExit", "echo 'tesseract 5.3.4'; printf '  data files missing \\n' >&2; exit 3",
                 R"("version":"5.3.4","majorVersion":5,"warnings":["data files missing"])"},
        DiagCase{"SilentFailure", "exit 1",
                 R"("version":null,"majorVersion":null,"warnings":["Could not determine Tesseract version from --version output."])"},
        DiagCase{"HugeMajor", "echo 'tesseract 4294967296.1'",
                 R"("version":"4294967296.1","majorVersion":null,"warnings":["Could not determine Tesseract version from --version output."])"}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that can't be started is an error, whereas one that starts and fails silently still
// yields a record with a warning.
TEST(Diagnostics, ProgramThatCannotStart) {
  TestDir dir;
  auto record = te::get_diagnostics((dir / "missing").string());
  ASSERT_FALSE(record);
  EXPECT_TRUE(record.error().starts_with("Failed to execute ")) << record.error();
}

// Needs a real Tesseract of major version 4 or later. Without a given path, get_diagnostics() must
// settle on the same program as find_tesseract_binary().
TEST(Diagnostics, InstalledTesseract) {
  auto program = te::find_tesseract_binary();
  ASSERT_TRUE(program) << program.error();
  auto record = te::get_diagnostics(std::nullopt);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ((*record)["path"], *program);
  EXPECT_TRUE((*record)["version"].is_string());
  EXPECT_GE((*record)["majorVersion"].get<int>(), 4);
  EXPECT_EQ((*record)["warnings"], nlohmann::ordered_json::array());
}

// The file is empty, so the lookup must accept the path from the variable without expecting
// version output from it.
TEST(FindTesseract, EnvironmentVariableWins) {
  TestDir dir;
  write_file(dir / "my-tesseract", "");
  ScopedEnv env("GLYPHTIDE_TESSERACT_PATH", (dir / "my-tesseract").c_str());
  auto found = te::find_tesseract_binary();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (dir / "my-tesseract").string());
}

struct RunCase {
  const char* name;
  const char* script;
  // Either the text to return or the exact error message.
  std::expected<std::string, std::string> result;
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class PerformOcr : public ::testing::TestWithParam<RunCase> {};

// No image.png is created: the scripts ignore their arguments, so the case depends on their output
// and exit status alone.
TEST_P(PerformOcr, OutputRules) {
  TestDir dir;
  const std::string program = write_script(dir / "tesseract", GetParam().script);
  EXPECT_EQ(te::perform_ocr("image.png", program), GetParam().result);
}

// White space goes from both ends, including the form feed, but the indentation of the second line
// stays. If nothing remains, a fixed sentence takes the place of the text. A failure message is
// passed on untrimmed, unlike the warnings in the diagnostics. Octal 377 is the byte FF, which
// can't occur in UTF-8; it follows "ab", hence index 2.
INSTANTIATE_TEST_SUITE_P(
    Table, PerformOcr,
    ::testing::Values(
        RunCase{"Trimmed", "printf '\\n\\n  Hello there\\n  second line\\f'", "Hello there\n  second line"},
        RunCase{"NothingPrinted", "true", "(No text detected in image)"},
        RunCase{"OnlyWhiteSpace", "printf ' \\n\\f\\t'", "(No text detected in image)"},
        RunCase{"FailureWithoutMessage", "exit 1", std::unexpected(std::string("Tesseract failed: "))},
        RunCase{"FailureMessageUntrimmed", "printf ' no image \\n' >&2; exit 2",
                std::unexpected(std::string("Tesseract failed:  no image \n"))},
        RunCase{"InvalidUtf8", "printf 'ab\\377cd'",
                std::unexpected(std::string("Invalid UTF-8 output from tesseract: invalid utf-8 sequence of 1 bytes "
                                            "from index 2"))}),
    [](const auto& info) { return std::string(info.param.name); });

// The script puts brackets around each argument, so the expected text shows where one ends. The
// path with a space must arrive as one argument, without being split by a shell.
TEST(PerformOcr, ExactArgumentVector) {
  TestDir dir;
  const std::string program = write_script(dir / "tesseract", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  EXPECT_EQ(te::perform_ocr("my image.png", program),
            "[my image.png][-][-l][eng][--dpi][150][--psm][3][--oem][3]");
  // A leading "-" would make the path an option.
  EXPECT_EQ(te::perform_ocr("-x.png", program), "[./-x.png][-][-l][eng][--dpi][150][--psm][3][--oem][3]");
}

// Reported with the same prefix as in the diagnostics, and as an error instead of the sentence for
// an image without text.
TEST(PerformOcr, MissingProgram) {
  TestDir dir;
  auto result = te::perform_ocr("image.png", (dir / "missing").string());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to execute ")) << result.error();
}

// Runs the whole path with the installed program, which needs its English data. The exact
// comparison also shows that the white space Tesseract adds at the end is gone.
TEST(PerformOcr, InstalledTesseractReadsRenderedText) {
  TestDir dir;
  images::write(dir / "hello.png", images::render("Hello world 123"));
  EXPECT_EQ(te::perform_ocr((dir / "hello.png").string(), std::nullopt), "Hello world 123");
}

}  // namespace
