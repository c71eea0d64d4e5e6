// Conversions by the Pandoc installed on this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../util/test_support.hpp"
#include "converter/pandoc_engine.hpp"
#include "util/process.hpp"

namespace {

namespace pe = converter::pandoc_engine;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Each test gets a new fixture, so a fresh folder with its own doc.md, and files written by one
// test can't be seen by another.
class RealPandoc : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = pe::find_pandoc_binary();
    // A fatal failure in SetUp keeps the test body from running, so the tests may use `pandoc`
    // without checking it again.
    ASSERT_TRUE(found) << found.error() << " (scripts/setup installs it: Debian package pandoc)";
    pandoc = *found;
    write_file(dir.path() / "doc.md", "# Quarterly Figures\n\nRevenue *rose* sharply.\n");
  }
  std::string input() const { return (dir.path() / "doc.md").string(); }
  // Only a path: SetUp doesn't create the folder, so a test that writes there has to do it first.
  std::string out() const { return (dir.path() / "out").string(); }

  TempDir dir;
  std::string pandoc;
};

TEST_F(RealPandoc, ListsTheFormatsTheViewOffers) {
  auto formats = pe::get_supported_formats(pandoc);
  ASSERT_TRUE(formats) << formats.error();
  for (const char* f : {"html", "docx", "markdown", "pdf", "gfm"}) {
    EXPECT_NE(std::find(formats->begin(), formats->end(), f), formats->end()) << f;
  }
  auto inputs = pe::get_input_formats(pandoc);
  ASSERT_TRUE(inputs) << inputs.error();
  EXPECT_NE(std::find(inputs->begin(), inputs->end(), "markdown"), inputs->end());
  auto d = pe::get_diagnostics(pandoc);
  ASSERT_TRUE(d) << d.error();
  EXPECT_TRUE(d->major_version.has_value());
  // Compared with an empty list rather than asked for empty(), so that a failure prints the
  // warnings themselves.
  EXPECT_EQ(d->warnings, std::vector<std::string>{});
}

TEST_F(RealPandoc, WritesEachFormatForReal) {
  std::filesystem::create_directory(out());
  ::testing::internal::CaptureStderr();
  auto html = pe::perform_conversion(input(), "html", pandoc, out());
  // Ends the capture before the first ASSERT. A fatal failure returns from the test, and stderr
  // would otherwise stay redirected.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(html) << html.error();
  EXPECT_EQ(*html, out() + "/doc.html");
  // The tag is left open because Pandoc writes an id attribute into its headings.
  EXPECT_NE(read_file(*html).find("<h1"), std::string::npos);
  // Searched as one piece, so the two log lines must follow each other directly and in this order.
  EXPECT_NE(log.find("glyphtide: Using Pandoc at: " + pandoc + "\nglyphtide: Input path: " + input() + "\n"),
            std::string::npos)
      << log;

  // Named outright, the writer is Pandoc's Markdown writer, not HTML under a .gfm name.
  auto gfm = pe::perform_conversion(input(), "gfm", pandoc, out());
  ASSERT_TRUE(gfm) << gfm.error();
  const std::string gfm_text = read_file(*gfm);
  EXPECT_TRUE(gfm_text.starts_with("# Quarterly Figures")) << gfm_text;
  EXPECT_EQ(gfm_text.find("<h1"), std::string::npos);

  auto docx = pe::perform_conversion(input(), "docx", pandoc, out());
  ASSERT_TRUE(docx) << docx.error();
  const std::string zip = read_file(*docx);
  // The signature of a zip archive's first entry, as a docx file is a zip archive.
  EXPECT_TRUE(zip.starts_with("PK\x03\x04"));
  // A zip archive stores the names of its entries uncompressed, so this one can be found in the
  // raw bytes without unpacking.
  EXPECT_NE(zip.find("word/document.xml"), std::string::npos);

  auto pdf = pe::perform_conversion(input(), "pdf", pandoc, out());
  ASSERT_TRUE(pdf) << pdf.error();
  // The "-" makes pdftotext write to stdout instead of to a file beside the PDF.
  auto text = util::run_command("pdftotext", {*pdf, "-"});
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->stdout_bytes.find("Quarterly Figures"), std::string::npos) << text->stdout_bytes;
  // The asterisks are gone, so the emphasis was converted and not copied as text.
  EXPECT_NE(text->stdout_bytes.find("Revenue rose sharply."), std::string::npos);
}

TEST_F(RealPandoc, InputNamedLikeAnOption) {
  write_file(dir.path() / "-notes.md", "# Dash\n");
  const auto cwd = std::filesystem::current_path();
  // The name starts with a dash only when it is given relative to its folder; a full path would
  // start with a slash and test nothing.
  std::filesystem::current_path(dir.path());
  auto result = pe::perform_conversion("-notes.md", "html", pandoc, std::nullopt);
  // Restored before the ASSERT, which may return early. Later tests would otherwise run in a
  // folder that is removed with this fixture.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(result) << result.error();
  // Without an output folder the result goes beside the input, and the returned path stays
  // relative like the one passed in.
  EXPECT_EQ(*result, "-notes.html");
  EXPECT_NE(read_file(dir.path() / "-notes.html").find("Dash"), std::string::npos);
}

TEST_F(RealPandoc, OverwriteOfTheInputIsRefused) {
  // Markdown output takes the extension .md, so doc.md converted into its own folder would land on
  // itself.
  auto md = pe::perform_conversion(input(), "markdown", pandoc, dir.path().string());
  ASSERT_FALSE(md);
  EXPECT_EQ(md.error(), "Output would overwrite the input file: " + input());
  // The refusal has to come before Pandoc opens its output, or the error would be right and the
  // text already gone.
  EXPECT_EQ(read_file(input()), "# Quarterly Figures\n\nRevenue *rose* sharply.\n");
}

}  // namespace
