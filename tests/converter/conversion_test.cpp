// The conversion command's steps against a stand-in pandoc that records its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../util/test_support.hpp"
#include "converter/pandoc_engine.hpp"
#include "util/finder.hpp"

namespace {

namespace pe = converter::pandoc_engine;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_script;

class Conversion : public ::testing::Test {
 protected:
  // `listing` answers --list-output-formats; a conversion records its arguments, one per line,
  // then runs `action`.
  std::string pandoc(const std::string& listing = "printf 'html\\nmarkdown\\ngfm\\nmd\\n'",
                     const std::string& action = "true") {
    // Returns the path of the script. The bare `exit` passes on the status of the listing, and a
    // listing of "exit 1" plays a Pandoc that cannot list its formats. That branch ends before the
    // arguments are recorded, so the args file tells of conversions alone. The status of `action`
    // becomes that of the conversion.
    return write_script(dir.path(), "pandoc",
                        "if [ \"$1\" = --list-output-formats ]; then " + listing + "; exit; fi\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file() + "'\n" + action)
        .string();
  }
  std::string args_file() const { return (dir.path() / "args").string(); }
  // Shows the latest conversion only, because the script truncates the file on each run.
  std::string recorded() const { return read_file(args_file()); }
  std::string out_dir() const { return dir.path().string(); }

  TempDir dir;
};

TEST_F(Conversion, OutputPathFromStemFolderAndFormat) {
  const std::string p = pandoc();
  // Only the last extension is dropped, so a.b.c has the stem a.b; "markdown" is written as .md,
  // and the slash at the end of the folder is not doubled.
  EXPECT_EQ(pe::perform_conversion("/docs/a.b.c", "markdown", p, out_dir() + "/"), out_dir() + "/a.b.md");
  EXPECT_EQ(recorded(), "/docs/a.b.c\n-o\n" + out_dir() + "/a.b.md\n--to=markdown\n");
  // Without a folder the input's own folder is used; a bare name stays relative.
  EXPECT_EQ(pe::perform_conversion("notes", "html", p, std::nullopt), "notes.html");
  EXPECT_EQ(pe::perform_conversion("/docs/x/report.final.docx", "gfm", p, std::nullopt), "/docs/x/report.final.gfm");
  EXPECT_EQ(recorded(), "/docs/x/report.final.docx\n-o\n/docs/x/report.final.gfm\n--to=gfm\n");
  // Input and output are the same path here and the call still succeeds; the refusal tested
  // further down concerns an input file that exists.
  EXPECT_EQ(pe::perform_conversion("/r.md", "md", p, std::nullopt), "/r.md");
}

TEST_F(Conversion, InputThatLooksLikeAnOptionIsPassedAsAPath) {
  const std::string p = pandoc();
  // The input starts with dashes, so it must reach Pandoc as ./--lua-filter=x.lua; passed as it
  // stands, it would be read as an option that runs a filter. The output name keeps the dashes,
  // since its folder stands in front of them.
  EXPECT_EQ(pe::perform_conversion("--lua-filter=x.lua", "html", p, out_dir()), out_dir() + "/--lua-filter=x.html");
  EXPECT_EQ(recorded(), "./--lua-filter=x.lua\n-o\n" + out_dir() + "/--lua-filter=x.html\n--to=html\n");
}

TEST_F(Conversion, StepFailuresInOrder) {
  const std::string p = pandoc();
  EXPECT_EQ(pe::perform_conversion("", "html", p, out_dir()).error(), "Invalid input filename");
  EXPECT_EQ(pe::perform_conversion("/docs/..", "html", p, out_dir()).error(), "Invalid input filename");
  // The folder is used as given: the spaces around it are neither trimmed for the check nor in the
  // message.
  EXPECT_EQ(pe::perform_conversion("a.md", "html", p, " " + out_dir() + " ").error(),
            "Output directory does not exist:  " + out_dir() + " ");
  // Format names are compared with regard to case, so "Markdown" does not match the listed
  // "markdown".
  EXPECT_EQ(pe::perform_conversion("a.md", "Markdown", p, out_dir()).error(),
            "Pandoc at " + p + " does not report support for output format 'Markdown'.");
  EXPECT_EQ(pe::perform_conversion("a.md", "html", "/nonexistent/pandoc", out_dir()).error(),
            "Failed to execute /nonexistent/pandoc: No such file or directory (os error 2)");
  // No path given and no Pandoc found: the lookup's failure comes first, before the input is
  // looked at. The lookup is find_pandoc_binary's without the fixed locations of this machine
  // (where scripts/setup has installed /usr/bin/pandoc), and `which` finds nothing on PATH.
  TempDir empty;
  ScopedEnv no_pandoc("GLYPHTIDE_PANDOC_PATH", "/nonexistent/pandoc");
  ScopedEnv path("PATH", empty.path().c_str());
  ScopedEnv home("HOME", nullptr);
  const pe::PandocLookup nowhere = [] {
    return util::find_binary("GLYPHTIDE_PANDOC_PATH", "pandoc.exe", "pandoc", {"/nonexistent/pandoc"});
  };
  // The empty input would fail by itself with "Invalid input filename", so the lookup's message
  // proves which step runs first.
  EXPECT_EQ(pe::perform_conversion("", "html", std::nullopt, out_dir(), nowhere).error(),
            "pandoc not found. Set GLYPHTIDE_PANDOC_PATH or install the binary.");
}

TEST_F(Conversion, WithoutAPathPandocIsLookedUp) {
  const std::string p = pandoc();
  ScopedEnv found("GLYPHTIDE_PANDOC_PATH", p.c_str());
  EXPECT_EQ(pe::perform_conversion("/docs/a.md", "html", std::nullopt, out_dir()), out_dir() + "/a.html");
  EXPECT_EQ(recorded(), "/docs/a.md\n-o\n" + out_dir() + "/a.html\n--to=html\n");
}

TEST_F(Conversion, PandocFailuresCarryItsStandardError) {
  // Standard error is appended unchanged, with its spaces and line break, and an empty one leaves
  // just the prefix. The last case ends by a signal instead of an exit status and has to count as
  // a failure too.
  struct Case {
    const char* action;
    const char* message;
  } cases[] = {
      {"printf '  cannot read a.md \\n' >&2; exit 1", "Pandoc conversion failed:   cannot read a.md \n"},
      {"exit 2", "Pandoc conversion failed: "},
      {"echo partial >&2; kill -9 $$", "Pandoc conversion failed: partial\n"},
  };
  for (const auto& c : cases) {
    // Each round writes the script anew with another action. The listing offers html, so the
    // format test passes and the failure comes from the conversion itself.
    EXPECT_EQ(pe::perform_conversion("a.md", "html", pandoc("echo html", c.action), out_dir()).error(), c.message)
        << c.action;
  }
}

TEST_F(Conversion, FailingFormatListSkipsTheSupportTest) {
  // "odd" is in no list, but with the listing failing there is nothing to test it against, so the
  // conversion goes ahead and the name serves as extension.
  EXPECT_EQ(pe::perform_conversion("a.md", "odd", pandoc("exit 1"), out_dir()), out_dir() + "/a.odd");
  // Plus, minus and underscore belong to a plain format name, because Pandoc switches format
  // extensions on and off that way; the whole name also ends up in the file name.
  EXPECT_EQ(pe::perform_conversion("a.md", "markdown+smart-raw_html", pandoc("exit 1"), out_dir()),
            out_dir() + "/a.markdown+smart-raw_html");
  EXPECT_EQ(recorded(), "a.md\n-o\n" + out_dir() + "/a.markdown+smart-raw_html\n--to=markdown+smart-raw_html\n");
}

// Pandoc reads a --to value that names a Lua file as a custom writer and runs it: only a
// plain format name is passed on, with or without a format list to test it against.
TEST_F(Conversion, OnlyAPlainFormatNameReachesPandoc) {
  // The second listing reports w.lua as a supported format, so the refusal cannot come from the
  // support test; the first has no list at all.
  for (const std::string listing : {"exit 1", "printf 'html\\nw.lua\\n'"}) {
    const std::string p = pandoc(listing);
    for (const std::string format : {"w.lua", "/tmp/w.lua", "../w", "html --lua-filter=f.lua", "html\n", ""}) {
      EXPECT_EQ(pe::perform_conversion("a.md", format, p, out_dir()).error(), "Invalid output format: '" + format + "'")
          << listing << " " << format;
    }
  }
  // Only a conversion writes this file, so its absence shows that none was started in any of the
  // rounds.
  EXPECT_FALSE(std::filesystem::exists(args_file()));
}

TEST_F(Conversion, RefusesToWriteOverItsInput) {
  testing_support::write_file(dir.path() / "page.html", "<p>x</p>");
  const std::string p = pandoc();
  // Stem page, format html and the input's own folder lead back to the input itself, which Pandoc
  // would replace while converting it.
  EXPECT_EQ(pe::perform_conversion(out_dir() + "/page.html", "html", p, out_dir()).error(),
            "Output would overwrite the input file: " + out_dir() + "/page.html");
  EXPECT_EQ(read_file(dir.path() / "page.html"), "<p>x</p>");
  // Another existing file is written over as usual.
  testing_support::write_file(dir.path() / "page.md", "old");
  EXPECT_EQ(pe::perform_conversion(out_dir() + "/page.html", "markdown", p, out_dir()), out_dir() + "/page.md");
}

TEST_F(Conversion, OutputFolderChoice) {
  const std::string p = pandoc();
  const std::filesystem::path downloads = dir.path();
  // A blank folder counts as none given, and the downloads folder steps in.
  EXPECT_EQ(pe::convert_document(downloads, "/in/a.md", "html", p, std::string(" \t")), out_dir() + "/a.html");
  // With no downloads folder either, the result goes beside the input.
  EXPECT_EQ(pe::convert_document(std::nullopt, "/in/a.md", "html", p, std::string("  ")), "/in/a.html");
  EXPECT_EQ(pe::convert_document(downloads, "/in/a.md", "html", p, std::nullopt), out_dir() + "/a.html");
  // A downloads folder that is known but does not exist is an error; there is no further fallback
  // to the folder of the input.
  EXPECT_EQ(pe::convert_document(std::filesystem::path("/nonexistent/dl"), "/in/a.md", "html", p, std::nullopt).error(),
            "Output directory does not exist: /nonexistent/dl");
}

TEST(FileStem, Table) {
  // A slash or "." at the end is ignored, so "/a/b.md/." still gives b. A leading dot starts no
  // extension: ".notes" stays whole, while "..x" is split at its second dot and leaves ".". Where
  // no file name remains, as with "", "/" or a closing "..", there is no stem; perform_conversion
  // refuses such inputs as invalid.
  struct Case {
    const char* path;
    std::optional<std::string> stem;
  } cases[] = {
      {"report.final.docx", "report.final"}, {"README", "README"}, {".notes", ".notes"}, {"memo.", "memo"},
      {"/a/b.md/", "b"},                     {"/a/b.md/.", "b"},   {"./x.md", "x"},      {"..x", "."},
      {"", std::nullopt},                    {"/", std::nullopt},  {".", std::nullopt},  {"a/..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pe::file_stem(c.path), c.stem) << c.path;
}

TEST(Extension, Table) {
  // Of these names only "markdown" is translated, and only in lower case; the others, the empty
  // one included, come back unchanged as the extension.
  for (auto [format, ext] : {std::pair{"markdown", "md"}, {"md", "md"}, {"html", "html"}, {"docx", "docx"},
                             {"pdf", "pdf"}, {"Markdown", "Markdown"}, {"gfm", "gfm"}, {"", ""}}) {
    EXPECT_EQ(pe::extension_for(format), ext) << format;
  }
}

}  // namespace
