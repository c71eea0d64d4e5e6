// The OCR service as the commands use it: requests through the real worker thread.
#include "ocr/manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "test_env.hpp"
#include "images.hpp"
#include "pdf_fixture.hpp"
#include "test_dir.hpp"

namespace {

using Result = std::expected<std::string, std::string>;

// Lets a test compare a whole Result with an expected failure, so an unexpected success fails the
// comparison too.
Result fail(const std::string& message) { return std::unexpected(message); }

// Every test gets its own temporary folder, so that leftovers of the worker can be seen.
class OcrService : public ::testing::Test {
 protected:
  Result ocr(const std::string& path, const std::string& engine, std::optional<std::string> tesseract = std::nullopt,
             std::optional<saas::SaasOcrParams> saas = std::nullopt) {
    return manager.ocr_image(path, engine, tesseract, saas);
  }
  // Looks only at the folder TMPDIR points to; files that the tests write themselves go to dir and
  // do not count.
  bool temp_folder_empty() const { return std::filesystem::is_empty(tmp_dir.path()); }

  // The order of these members matters: the temporary folder exists before TMPDIR is pointed at
  // it, and the manager is built last and destroyed first, so it never outlives its folders.
  TestDir dir;
  TestDir tmp_dir{"tmp"};
  ScopedEnv tmp{"TMPDIR", tmp_dir.path().c_str()};
  ocr::OcrManager manager;
};

TEST_F(OcrService, TesseractReadsRenderedText) {
  images::write(dir / "hello.png", images::render("Hello world 123"));
  EXPECT_EQ(ocr((dir / "hello.png").string(), "TESSERACT"), "Hello world 123");
  images::write(dir / "blank.png", images::render(""));
  // A picture without text is a success with this fixed sentence, not an empty string. The two
  // spellings of the engine name also show that case is ignored.
  EXPECT_EQ(ocr((dir / "blank.png").string(), "Tesseract"), "(No text detected in image)");
}

struct SelectorCase {
  const char* name;
  const char* engine;
  // Whether the request carries cloud options; rows for other engines set it to show that the
  // options do not change their message.
  bool with_saas_options;
  const char* error;
  friend void PrintTo(const SelectorCase& c, std::ostream* os) { *os << c.name; }
};

class EngineSelection : public OcrService, public ::testing::WithParamInterface<SelectorCase> {};

// x.png is never written, so each expected message must come from choosing the engine and not from
// opening the file.
TEST_P(EngineSelection, Messages) {
  const auto& c = GetParam();
  auto saas = c.with_saas_options ? std::optional(saas::SaasOcrParams{"http://127.0.0.1:9", "p", 10}) : std::nullopt;
  EXPECT_EQ(ocr((dir / "x.png").string(), c.engine, std::nullopt, saas), fail(c.error));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineSelection,
    ::testing::Values(SelectorCase{"Unknown", "foo", false, "Unknown OCR engine: foo"},
                      SelectorCase{"UnknownKeepsItsCase", "FoO-X", true, "Unknown OCR engine: FoO-X"},
                      SelectorCase{"Empty", "", false, "Unknown OCR engine: "},
                      SelectorCase{"Native", "native", false, "Native OCR is not supported on this platform"},
                      SelectorCase{"NativeUpperCase", "NATIVE", true, "Native OCR is not supported on this platform"},
                      SelectorCase{"SaasWithoutOptions", "saas", false, "SaaS options not provided"},
                      SelectorCase{"SaasMixedCase", "SaaS", false, "SaaS options not provided"},
                      SelectorCase{"ZelnBeforeInit", "zeln", true, "ZELN engine not initialized"},
                      SelectorCase{"ZelnUpperCase", "ZELN", false, "ZELN engine not initialized"},
                      SelectorCase{"PaddleMixedCase", "PaddleOCR", false, "PaddleOCR engine not initialized"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OcrService, SaasRequestReachesTheCloudClientWithItsPath) {
  const saas::SaasOcrParams params{"http://127.0.0.1:9", "provider", 10};
  const std::string path = (dir / "x.png").string();
  // The expected value is the client's own answer to the same arguments, so the test checks that
  // the worker passes the result through unchanged and does not depend on its wording.
  EXPECT_EQ(ocr(path, "saas", std::nullopt, params), saas::perform_saas_ocr(path, params));
}

TEST_F(OcrService, InitReportsTheFirstEngineThatCannotBeBuilt) {
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  // dir holds no models, so the first engine already fails and only the progress event of 10 is
  // sent.
  auto result = manager.init(dir.path(), [&](const std::string& name, const nlohmann::json& payload) {
    // The callback may run on the worker's thread while events belongs to the test, hence the
    // lock.
    std::lock_guard lock(mutex);
    events.emplace_back(name, payload);
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to init ZELN: ")) << result.error();
  EXPECT_EQ(events, (std::vector<std::pair<std::string, nlohmann::json>>{{"ocr-init-progress", 10}}));
  // The worker goes on serving, and a throwing emitter does not stop it either.
  EXPECT_FALSE(manager.init(dir.path(), [](const std::string&, const nlohmann::json&) { throw std::runtime_error("gone"); }));
  // Two failed initialisations leave the engine unset, and the request still gets a normal answer.
  EXPECT_EQ(ocr("x.png", "zeln"), fail("ZELN engine not initialized"));
}

TEST_F(OcrService, RequestsAreServedOneAtATimeInOrder) {
  // Each stand-in run logs its start and end; the first sleeps, so overlapping runs would show.
  const std::string log = (dir / "log").string();
  const std::string program = write_script(
      dir / "tesseract", "echo \"start $1\" >> '" + log + "'; case \"$1\" in *first*) sleep 0.3;; esac; echo \"end $1\" >> '" +
                             log + "'; echo \"text of $1\"");
  const std::string first = (dir / "first.png").string(), second = (dir / "second.png").string();
  // ocr blocks until its answer is there, so each request needs a thread of its own. The second
  // starts only after the log shows the first being served, which fixes the order of arrival.
  auto a = std::async(std::launch::async, [&] { return ocr(first, "tesseract", program); });
  while (read_file(log).empty()) std::this_thread::yield();  // the first request is being served
  auto b = std::async(std::launch::async, [&] { return ocr(second, "tesseract", program); });
  EXPECT_EQ(a.get(), "text of " + first);
  EXPECT_EQ(b.get(), "text of " + second);
  // If the runs overlapped, the second "start" would land inside the first one's 0.3 second sleep,
  // ahead of its "end".
  EXPECT_EQ(read_file(log), "start " + first + "\nend " + first + "\nstart " + second + "\nend " + second + "\n");
}

TEST_F(OcrService, PdfRoutingByNameWhateverTheEngine) {
  // The upper-case extension is deliberate: the file must still be taken for a PDF.
  fixture::write_pdf(dir / "doc.PDF", {{"Page text", {{images::encode(images::render("x"), ".jpg"), "/DCTDecode", 1000, 200}}}});
  // Before initialisation the simple engine fails every image; the page text remains.
  EXPECT_EQ(ocr((dir / "doc.PDF").string(), "zeln"), "--- Page 1 ---\nPage text\n");
  // A name that only contains ".pdf" is an image; a path of three bytes is never a PDF.
  EXPECT_EQ(ocr((dir / "doc.pdf.png").string(), "paddleocr"), fail("PaddleOCR engine not initialized"));
  EXPECT_EQ(ocr("pdf", "paddleocr"), fail("PaddleOCR engine not initialized"));
}

TEST_F(OcrService, ScannedPdfPageWithTesseract) {
  fixture::write_pdf(dir / "scan.pdf",
                     {{"", {{images::encode(images::render("Hello world 123"), ".jpg"), "/DCTDecode", 1000, 200}}}});
  // The page has no text of its own, so an empty line stands where it would be, followed by the
  // blank line that comes before each image heading.
  EXPECT_EQ(ocr((dir / "scan.pdf").string(), "tesseract"), "--- Page 1 ---\n\n\n[Image 1 Text]\nHello world 123\n");
  EXPECT_TRUE(temp_folder_empty());
}

TEST_F(OcrService, PdfImagesReachFileEnginesAsPrivateTemporaryFiles) {
  // The stand-in reports the name and mode of the file it was given while it exists.
  const std::string program = write_script(dir / "tesseract", "basename \"$1\"; stat -c %a \"$1\"");
  const auto jpeg = images::encode(images::render("a"), ".jpg");
  // Raw samples of 2 × 2 pixels with three bytes each, 12 bytes in all.
  const std::string rgb(2 * 2 * 3, '\x80');
  fixture::write_pdf(dir / "doc.pdf", {{"", {{jpeg, "/DCTDecode", 1000, 200}, {fixture::deflate(rgb), "/FlateDecode"}}}});
  auto text = ocr((dir / "doc.pdf").string(), "tesseract", program);
  ASSERT_TRUE(text) << text.error();
  // The JPEG stream is handed over as a .jpg file, while the raw samples have to be encoded first
  // and arrive as .png. Mode 600 means that only the owner can read or write the file. The digits
  // in the name vary from run to run, hence the pattern.
  EXPECT_TRUE(std::regex_match(*text, std::regex("--- Page 1 ---\n\n"
                                                 "\n\\[Image 1 Text\\]\nocr_temp_[0-9]+\\.jpg\n600\n"
                                                 "\n\\[Image 2 Text\\]\nocr_temp_[0-9]+\\.png\n600\n")))
      << *text;
  EXPECT_TRUE(temp_folder_empty());
}

struct MalformedCase {
  const char* name;
  const char* file;
  std::function<std::string(const TestDir&)> make;  // the file's content
  // Error demands a failure and Text a success, whatever the text says. Either accepts both,
  // leaving only the checks that an error has a message and that no temporary file remains.
  enum { Error, Text, Either } expect;
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedInput : public OcrService, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedInput, ClearErrorOrEmptyResult) {
  const auto& c = GetParam();
  // make receives dir because some cases first build a complete PDF there and then return altered
  // bytes of it.
  write_file(dir / c.file, c.make(dir));
  auto result = ocr((dir / c.file).string(), "tesseract");
  if (c.expect == MalformedCase::Error) {
    ASSERT_FALSE(result) << *result;
  } else if (c.expect == MalformedCase::Text) {
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(result) << result.error();
  }
  if (!result) {
    EXPECT_FALSE(result.error().empty());
  }
  EXPECT_TRUE(temp_folder_empty());
}

// The unused parameter gives it the signature of MalformedCase::make, so it can stand in the table
// directly.
std::string hello_png(const TestDir&) { return images::encode(images::render("Hello"), ".png"); }

// Goes through a file because the fixture writes to a path. source.pdf stays in dir, outside the
// folder that is checked for leftovers.
std::string pdf_bytes(const TestDir& dir, const std::vector<fixture::Page>& pages) {
  fixture::write_pdf(dir / "source.pdf", pages);
  return read_file(dir / "source.pdf");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedInput,
    ::testing::Values(
        MalformedCase{"TruncatedPng", "cut.png", [](const TestDir& d) { auto s = hello_png(d); return s.substr(0, s.size() / 2); }, MalformedCase::Error},
        MalformedCase{"PngNamedJpg", "image.jpg", hello_png, MalformedCase::Text},
        MalformedCase{"EmptyFile", "empty.png", [](const TestDir&) { return std::string(); }, MalformedCase::Error},
        MalformedCase{"EmptyPdf", "empty.pdf", [](const TestDir&) { return std::string(); }, MalformedCase::Error},
        MalformedCase{"PdfCutInHalf", "half.pdf",
                      [](const TestDir& d) {
                        auto s = pdf_bytes(d, {{"Some text", {}}, {"More", {}}});
                        // Cuts off the end of the file, where a PDF keeps its cross-reference
                        // table and trailer.
                        return s.substr(0, s.size() / 2);
                      },
                      MalformedCase::Either},
        MalformedCase{"PdfImageClaimingHugeSize", "huge.pdf",
                      [](const TestDir& d) {
                        // The image claims 100000 × 100000 pixels, 30 billion bytes at three bytes
                        // each, but its stream inflates to just 3000. The request as a whole must
                        // still succeed.
                        return pdf_bytes(d, {{"Big", {{fixture::deflate(std::string(3000, 'x')), "/FlateDecode", 100000, 100000}}}});
                      },
                      MalformedCase::Text}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
