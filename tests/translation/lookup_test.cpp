// Finding argos-translate and the interpreter its first line names.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "../util/test_support.hpp"
#include "translation/argos_engine.hpp"

namespace {

namespace ae = translation::argos_engine;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// The steps build on each other: first an empty search path, then a file that is not executable,
// then an executable one, and last only the copy under the home folder.
TEST(FindArgos, SearchPathThenHomeThenNothing) {
  TempDir dir;
  const auto bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir.path() / "home/.local/bin");
  // Mode 0644 is deliberate: the last step expects this file to be answered, so under HOME
  // existence is enough, unlike on the search path.
  write_file(dir.path() / "home/.local/bin/argos-translate", "x", 0644);
  // A folder that does not exist comes first, so the lookup has to go on past it.
  const std::string path = "/nonexistent:" + bin.string();
  ScopedEnv path_env("PATH", path.c_str());
  {
    // Without HOME the copy written above cannot answer, which leaves the search path as the thing
    // under test inside this block.
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(ae::find_argos_binary().error(), "Argos Translate not found");
    // Only an executable file on the search path counts.
    write_file(bin / "argos-translate", "#!/bin/sh\n", 0644);
    EXPECT_FALSE(ae::find_argos_binary());
    ::chmod((bin / "argos-translate").c_str(), 0755);
    EXPECT_EQ(ae::find_argos_binary(), (bin / "argos-translate").string());
  }
  // With the executable gone from the search path, the home folder gets its turn.
  std::filesystem::remove(bin / "argos-translate");
  // A copy in one of these places could be answered in place of the one under HOME, and the test
  // cannot hide it, so the last step is skipped on such a machine.
  const bool system_copy = std::filesystem::exists("/usr/local/bin/argos-translate") ||
                           std::filesystem::exists("/usr/bin/argos-translate");
  if (system_copy) GTEST_SKIP() << "argos-translate is installed on this machine";
  // HOME is joined as text: a final slash doubles.
  const std::string home_text = (dir.path() / "home").string() + "/";
  ScopedEnv home("HOME", home_text.c_str());
  EXPECT_EQ(ae::find_argos_binary(), home_text + "/.local/bin/argos-translate");
}

struct LineCase {
  const char* name;
  // The text at the start of the file; the test adds another line after it. It is a std::string
  // because one case builds ten thousand characters at run time.
  std::string first_lines;
  const char* interpreter;  // nullptr: the fall-back
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

// The table's tests are listed as "Table/ResolvePython", so the plain TESTs further down may use
// the same suite name without a clash of fixtures.
class ResolvePython : public ::testing::TestWithParam<LineCase> {};

TEST_P(ResolvePython, FromTheFirstLine) {
  TempDir dir;
  const auto argos = dir.path() / "argos-translate";
  write_file(argos, GetParam().first_lines + "import sys\n", 0755);
  // The folder holds no interpreter beside the command, so the fall-back ends at the bare name.
  const std::string expected = GetParam().interpreter ? GetParam().interpreter : "python3";
  EXPECT_EQ(ae::resolve_argos_python(argos.string()), expected);
}

// After trimming and the marker, the first word is the interpreter, unless it is env: then the
// next word that is no option counts, so "env -S python3 -u" gives "python3". The line must
// mention Python in any case of letters, but for env the program named has to, hence
// "/opt/python/bin/env ruby" falls back. "/bin/sh -c 'exec python3'" passes the test by its
// arguments and yields "/bin/sh". A byte order mark is not white space, so the marker behind it is
// not seen.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePython,
    ::testing::Values(
        LineCase{"Env", "#!/usr/bin/env python3\n", "python3"},
        LineCase{"EnvWithOption", "#!/usr/bin/env -S python3 -u\n", "python3"},
        LineCase{"VenvPath", "#!/opt/venv/bin/python3\n", "/opt/venv/bin/python3"},
        LineCase{"VenvPathWithOptions", "#!/opt/venv/bin/python3 -E -s\n", "/opt/venv/bin/python3"},
        LineCase{"BlankAfterMarker", "#! /opt/venv/bin/python3\n", "/opt/venv/bin/python3"},
        LineCase{"CrlfLineEnd", "#!/usr/bin/env python3\r\n", "python3"},
        LineCase{"CapitalsKept", "#!/usr/bin/env PYTHON3\n", "PYTHON3"},
        LineCase{"DoubledMarker", "#!#!/usr/bin/python3\n", "/usr/bin/python3"},
        LineCase{"LeadingBlanks", "  #!/usr/bin/python3\n", "/usr/bin/python3"},
        LineCase{"ShellLine", "#!/bin/sh\nexec python3 \"$0\"\n", nullptr},
        LineCase{"EnvUnderPythonFolder", "#!/opt/python/bin/env ruby\n", nullptr},
        LineCase{"ShellMentioningPython", "#!/bin/sh -c 'exec python3'\n", "/bin/sh"},
        LineCase{"EmptyFirstLine", "\n#!/usr/bin/python3\n", nullptr},
        LineCase{"ByteOrderMark", "\xEF\xBB\xBF#!/usr/bin/python3\n", nullptr},
        LineCase{"NoMarker", "/usr/bin/python3\n", nullptr},
        // Only the first 4 KiB are read; the interpreter stands at their start.
        LineCase{"EndlessFirstLine", "#!/usr/bin/python3 " + std::string(10000, 'x'), "/usr/bin/python3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolvePython, FallBackBesideTheCommandThenBareName) {
  TempDir dir;
  const std::string argos = (dir.path() / "argos-translate").string();  // does not exist
  // Neither the command nor an interpreter beside it exists yet; later steps add "python" and then
  // "python3", which takes precedence over it.
  EXPECT_EQ(ae::resolve_argos_python(argos), "python3");
  write_file(dir.path() / "python", "", 0755);
  EXPECT_EQ(ae::resolve_argos_python(argos), (dir.path() / "python").string());
  write_file(dir.path() / "python3", "", 0755);
  EXPECT_EQ(ae::resolve_argos_python(argos), (dir.path() / "python3").string());
  // Neither an empty path nor the root names a command with a folder beside it, so the bare name
  // is left to the search path.
  EXPECT_EQ(ae::resolve_argos_python(""), "python3");
  EXPECT_EQ(ae::resolve_argos_python("/"), "python3");
  // A final separator still names the command, whose folder holds the interpreter.
  EXPECT_EQ(ae::resolve_argos_python(argos + "/"), (dir.path() / "python3").string());
}

TEST(ResolvePython, FilesThatNeverEndOrCannotBeReadFallBack) {
  TempDir dir;
  const auto fifo = dir.path() / "argos-fifo";
  // Opening a pipe for reading normally blocks until a writer comes, and none ever does here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(dir.path() / "python3", "", 0755);
  // A pipe without writer and a device without end neither hang the lookup.
  EXPECT_EQ(ae::resolve_argos_python(fifo.string()), (dir.path() / "python3").string());
  EXPECT_EQ(ae::resolve_argos_python("/dev/zero"), "python3");
  // The argument is the folder itself, so the search goes to its parent; the python3 inside the
  // folder is not beside it and is not chosen.
  EXPECT_EQ(ae::resolve_argos_python(dir.path().string()), "python3");
}

// Both kinds of slash separate folders, so env is recognised behind backslashes too, and "ruby"
// after it is refused although the folder is called Python. An env with no program names nothing.
// A byte that is not UTF-8 is replaced by U+FFFD, so FF becomes EF BF BD.
TEST(ResolvePython, LineRule) {
  EXPECT_EQ(ae::interpreter_from_line("#!/usr/bin/env"), std::nullopt);
  EXPECT_EQ(ae::interpreter_from_line("#!python"), "python");
  EXPECT_EQ(ae::interpreter_from_line("#!C:\\Python\\env ruby"), std::nullopt);
  EXPECT_EQ(ae::interpreter_from_line("#!C:\\bin\\env python.exe"), "python.exe");
  EXPECT_EQ(ae::interpreter_from_line("#!\xff/python3"), "\xEF\xBF\xBD/python3");
}

}  // namespace
