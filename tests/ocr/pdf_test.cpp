// PDF extraction with a recogniser that describes what it was given.
#include "ocr/pdf.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_env.hpp"
#include "pdf_fixture.hpp"
#include "test_dir.hpp"

namespace {

using fixture::Image;
using fixture::Page;

// "png WxH cN r,g,b" for PNG data (first pixel as R,G,B[,A] or grey), "jpeg N" for JPEG bytes.
std::expected<std::string, std::string> describe(const ocr::OcrInput& input) {
  // std::get throws if the input holds another alternative, so this recogniser also checks that
  // images arrive as bytes in memory.
  const auto& bytes = std::get<ocr::OcrInputBytes>(input).bytes;
  // FF D8 opens a JPEG. Giving the length instead of decoding shows whether the original bytes
  // were handed over or the image was converted to PNG.
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "jpeg " + std::to_string(bytes.size());
  // IMREAD_UNCHANGED keeps the stored channels. The default mode would turn grey into three
  // channels and drop alpha, hiding the differences the table below looks for.
  const cv::Mat m = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
  if (m.empty()) return std::unexpected(std::string("undecodable"));
  std::string out = "png " + std::to_string(m.cols) + "x" + std::to_string(m.rows) + " c" + std::to_string(m.channels());
  const unsigned char* px = m.ptr<unsigned char>(0);
  // OpenCV keeps pixels as B,G,R[,A]. Pure red lies in memory as 0,0,255, and reading index 2
  // first gives "255,0,0".
  const int order3[] = {2, 1, 0}, order4[] = {2, 1, 0, 3}, order1[] = {0};
  const int* order = m.channels() == 4 ? order4 : m.channels() == 3 ? order3 : order1;
  for (int c = 0; c < m.channels(); ++c) out += (c ? "," : " ") + std::to_string(px[order[c]]);
  return out;
}

std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// cv::Scalar is in B,G,R order here, so the single colour is red 30, green 20, blue 10. That is
// why the case that decodes this JPEG expects "30,20,10".
std::string small_jpeg() {
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(10, 20, 30)), jpeg);
  return std::string(jpeg.begin(), jpeg.end());
}

// Writes the pages to one fixed name in the test's folder and extracts them from there, so a
// second call with the same folder replaces the first document.
std::expected<std::string, std::string> extract(const TestDir& dir, const std::vector<Page>& pages,
                                                const ocr::pdf::ImageRecognizer& recognize = describe) {
  const auto file = dir / "doc.pdf";
  fixture::write_pdf(file, pages);
  return ocr::pdf::extract_pdf_content(file.string(), recognize);
}

// Each page contributes its marker line and then its text, with a newline after both.
TEST(PdfExtraction, TwoTextPagesGiveMarkersAndTexts) {
  TestDir dir;
  auto text = extract(dir, {{"Hello page one", {}}, {"Second page here", {}}});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "--- Page 1 ---\nHello page one\n--- Page 2 ---\nSecond page here\n");
}

// A well-formed document without pages is a success with empty text, not an error.
TEST(PdfExtraction, NoPagesGiveEmptyText) {
  TestDir dir;
  auto text = extract(dir, {});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "");
}

struct ImageCase {
  const char* name;
  Image image;
  std::optional<std::string> expected;  // the recogniser's description; none: the image is skipped
  // Makes GoogleTest print the case's name in messages instead of the bytes of the struct.
  friend void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }
};

class ImageRules : public ::testing::TestWithParam<ImageCase> {};

// The page has no text, so its marker is followed by an empty line. A skipped image must leave no
// trace and must not fail the extraction, hence the same expectation minus the image section.
TEST_P(ImageRules, OneImageOnAPage) {
  TestDir dir;
  auto text = extract(dir, {{"", {GetParam().image}}});
  ASSERT_TRUE(text) << text.error();
  std::string expected = "--- Page 1 ---\n\n";
  if (GetParam().expected) expected += "\n[Image 1 Text]\n" + *GetParam().expected + "\n";
  EXPECT_EQ(*text, expected);
}

// Red, green, blue and dark grey: 12 bytes, enough for 2x2 pixels in RGB but three times too many
// for 2x2 grey.
const std::string kRgb = bytes_of({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9});
const std::string kJpeg = small_jpeg();

// Without a known colour space the channels follow from the length: 12 bytes for 4 pixels give 3,
// 8 for 2 give 4, 4 for 4 give 1, and 5 for 4 fit nothing. In CMYK, K = 128 leaves 255 - 128 = 127
// in exact arithmetic; the expected 126 pins a value cut off just below that, not rounded. A JPEG
// passes through if /DCTDecode comes first, but behind /FlateDecode it is decoded and arrives as
// PNG. The width 4294967296 is 2^32, which would become 0 if cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageRules,
    ::testing::Values(
        ImageCase{"Rgb", {fixture::deflate(kRgb), "/FlateDecode"}, "png 2x2 c3 255,0,0"},
        ImageCase{"Gray", {fixture::deflate(bytes_of({77, 1, 2, 3})), "/FlateDecode", 2, 2, "/DeviceGray"},
                  "png 2x2 c1 77"},
        ImageCase{"CmykConverted",
                  {fixture::deflate(bytes_of({0, 255, 255, 0, 0, 0, 0, 128})), "/FlateDecode", 2, 1, "/DeviceCMYK"},
                  "png 2x1 c3 255,0,0"},
        ImageCase{"CmykTruncatesTowardZero",
                  {fixture::deflate(bytes_of({0, 0, 0, 128, 0, 0, 0, 0})), "/FlateDecode", 2, 1, "/DeviceCMYK"},
                  "png 2x1 c3 126,126,126"},
        ImageCase{"RgbShortDataSkipped", {fixture::deflate(kRgb.substr(0, 11)), "/FlateDecode"}, std::nullopt},
        ImageCase{"GrayLongDataSkipped", {fixture::deflate(kRgb), "/FlateDecode", 2, 2, "/DeviceGray"}, std::nullopt},
        ImageCase{"UnknownSpaceThreeChannels", {fixture::deflate(kRgb), "/FlateDecode", 2, 2, "/CalRGB"},
                  "png 2x2 c3 255,0,0"},
        ImageCase{"NoSpaceFourChannelsAsRgba",
                  {fixture::deflate(bytes_of({1, 2, 3, 4, 5, 6, 7, 8})), "/FlateDecode", 2, 1, ""},
                  "png 2x1 c4 1,2,3,4"},
        ImageCase{"SpaceArrayOneChannel",
                  {fixture::deflate(bytes_of({5, 6, 7, 8})), "/FlateDecode", 2, 2, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]"},
                  "png 2x2 c1 5"},
        ImageCase{"NoLayoutMatchesSkipped", {fixture::deflate(bytes_of({1, 2, 3, 4, 5})), "/FlateDecode", 2, 2, ""},
                  std::nullopt},
        ImageCase{"JpegPassedThrough", {kJpeg, "/DCTDecode", 8, 8}, "jpeg " + std::to_string(kJpeg.size())},
        ImageCase{"JpegFirstInArrayPassedThrough", {kJpeg, "[/DCTDecode]", 8, 8}, "jpeg " + std::to_string(kJpeg.size())},
        ImageCase{"FlateThenDctDecoded", {fixture::deflate(kJpeg), "[/FlateDecode /DCTDecode]", 8, 8},
                  "png 8x8 c3 30,20,10"},
        ImageCase{"NoFilterSkipped", {kRgb, ""}, std::nullopt},
        ImageCase{"UnknownFilterSkipped", {kRgb, "/NoSuchDecode"}, std::nullopt},
        ImageCase{"WidthAsReferenceSkipped", {fixture::deflate(kRgb), "/FlateDecode", 2, 2, "/DeviceRGB", true},
                  std::nullopt},
        ImageCase{"SubtypeAsReferenceSkipped",
                  {fixture::deflate(kRgb), "/FlateDecode", 2, 2, "/DeviceRGB", false, true}, std::nullopt},
        ImageCase{"ZeroWidthSkipped", {fixture::deflate(kRgb), "/FlateDecode", 0, 2}, std::nullopt},
        ImageCase{"HugeClaimSkipped", {fixture::deflate(kRgb), "/FlateDecode", 100000, 100000}, std::nullopt},
        ImageCase{"WidthBeyond32BitsSkipped", {fixture::deflate(kRgb), "/FlateDecode", 4294967296ll, 1}, std::nullopt},
        ImageCase{"CorruptFlateSkipped", {"not deflate data at all", "/FlateDecode"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the contents, where describe() would show no more than the length, for both spellings
// of the filter: a plain name and an array of one.
TEST(PdfExtraction, JpegBytesReachTheRecogniserUnchanged) {
  TestDir dir;
  std::vector<std::string> seen;
  auto text = extract(dir, {{"", {{kJpeg, "/DCTDecode", 8, 8}, {kJpeg, "[/DCTDecode]", 8, 8}}}},
                      [&](const ocr::OcrInput& in) -> std::expected<std::string, std::string> {
                        const auto& b = std::get<ocr::OcrInputBytes>(in).bytes;
                        // Copied, because the input is handed over by reference for the duration
                        // of the call.
                        seen.emplace_back(b.begin(), b.end());
                        return "jpeg";
                      });
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "--- Page 1 ---\n\n\n[Image 1 Text]\njpeg\n\n[Image 2 Text]\njpeg\n");
  EXPECT_EQ(seen, (std::vector<std::string>{kJpeg, kJpeg}));
}

// A failed or blank image loses its section but still uses up its number, so the headings keep
// matching the image's place on the page.
TEST(PdfExtraction, FailedAndBlankImagesKeepTheirNumbers) {
  TestDir dir;
  const Image rgb{fixture::deflate(kRgb), "/FlateDecode"};
  // Counts the calls. The expected text relies on the recogniser being called once per image, in
  // page order.
  int call = 0;
  auto text = extract(dir, {{"Scan", {rgb, rgb, rgb, rgb, rgb}}},
                      [&](const ocr::OcrInput&) -> std::expected<std::string, std::string> {
                        // Call 2 returns an error, 3 gives nothing but white space and 5 throws;
                        // none of them may end the extraction. Calls 1 and 4 remain, and the blank
                        // at the end of their text is kept.
                        switch (++call) {
                          case 2: return std::unexpected(std::string("engine failed"));
                          case 5: throw std::runtime_error("engine crashed");
                          case 3: return std::string(" \n\t ");
                          default: return "text " + std::to_string(call) + " ";
                        }
                      });
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "--- Page 1 ---\nScan\n\n[Image 1 Text]\ntext 1 \n\n[Image 4 Text]\ntext 4 \n");
}

// Images are numbered in the order the page's XObject dictionary lists them in the file, not in
// the order of their names: "/Im10" comes after "/Im9" here, and "/Zed" before "/Alpha".
TEST(PdfExtraction, ImagesInTheOrderTheFileListsThem) {
  // Entry i is object i + 1. Page 2 reaches its images through two packed objects, 5 and 6, so the
  // order has to be found inside an object stream as well. Object 6 also has a comment between its
  // entries and lists /Alpha twice; the repeat must not count as a fourth image.
  std::vector<fixture::RawObject> objects = {
      {"<< /Type /Catalog /Pages 2 0 R >>"},
      {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {""},  // page 1: below, once the images' numbers are known
      {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources 5 0 R >>"},
      {"<< /XObject 6 0 R /ProcSet [/PDF /ImageB] >>", true},
      {"<< /Zed 7 0 R /Alpha 8 0 R %a comment\n /Mid 9 0 R /Alpha 8 0 R >>", true},
  };
  std::string page_one;
  // Image k is a single grey pixel of value 10 * k, so the recogniser's output tells which image
  // it was given.
  for (int k = 1; k <= 10; ++k) {
    const std::string data = fixture::deflate(std::string(1, static_cast<char>(10 * k)));
    // The object number is taken before the push_back below: six objects exist at first, so /Im1
    // is object 7 and /Im10 is object 16. Sorted by name, /Im10 would come right after /Im1.
    page_one += " /Im" + std::to_string(k) + " " + std::to_string(objects.size() + 1) + " 0 R";
    objects.push_back({"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 /Filter /FlateDecode /Length " +
                       std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"});
  }
  // Page 1 keeps its dictionary in its own body, so the pages cover the plain and the packed way
  // of storing one.
  objects[2].body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject <<" + page_one +
                    " >> >> >>";
  TestDir dir;
  fixture::write_raw_pdf(dir / "order.pdf", objects);
  auto text = ocr::pdf::extract_pdf_content((dir / "order.pdf").string(), describe);
  ASSERT_TRUE(text) << text.error();
  std::string page1, page2;
  for (int k = 1; k <= 10; ++k) page1 += "\n[Image " + std::to_string(k) + " Text]\npng 1x1 c1 " + std::to_string(10 * k) + "\n";
  // /Zed, /Alpha and /Mid are objects 7, 8 and 9, whose pixels are 10, 20 and 30. In alphabetical
  // order the values would be 20, 30, 10.
  for (int k = 1; k <= 3; ++k) page2 += "\n[Image " + std::to_string(k) + " Text]\npng 1x1 c1 " + std::to_string(10 * k) + "\n";
  const auto second = text->find("--- Page 2 ---");
  // Stops the test here if the marker is absent, since `second` divides the text for the checks
  // that follow.
  ASSERT_NE(second, std::string::npos) << *text;
  // Compares the end of each page's part, which covers all its image sections and leaves open what
  // stands between the marker and the first one.
  EXPECT_TRUE(text->substr(0, second).ends_with(page1)) << *text;
  EXPECT_TRUE(text->ends_with(page2)) << *text;
}

// The two prefixes separate a file that can't be read from one that is read but is no PDF. An
// existing empty file belongs to the second kind.
TEST(PdfExtraction, FileErrors) {
  TestDir dir;
  auto missing = ocr::pdf::extract_pdf_content((dir / "missing.pdf").string(), describe);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read PDF: No such file or directory (os error 2)");

  write_file(dir / "empty.pdf", "");
  auto empty = ocr::pdf::extract_pdf_content((dir / "empty.pdf").string(), describe);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("Failed to parse PDF: ")) << empty.error();
}

// A damaged file may give an error or whatever text could be recovered; both are accepted, as long
// as an error carries the parse prefix.
TEST(PdfExtraction, TruncatedDocumentGivesErrorOrPartialText) {
  TestDir dir;
  fixture::write_pdf(dir / "full.pdf", {{"First page", {{fixture::deflate(kRgb), "/FlateDecode"}}}, {"Second", {}}});
  const std::string bytes = read_file(dir / "full.pdf");
  ScopedEnv all_messages("G_MESSAGES_DEBUG", "all");
  // Half and a third of the file lose the cross-reference data at its end; 20 bytes keep little
  // more than the header.
  for (std::size_t cut : {bytes.size() / 2, bytes.size() / 3, std::size_t{20}}) {
    SCOPED_TRACE(cut);
    write_file(dir / "cut.pdf", bytes.substr(0, cut));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto text = ocr::pdf::extract_pdf_content((dir / "cut.pdf").string(), describe);
    // Fetching the output also ends the capture. It has to come before the checks, or their
    // failure messages would be swallowed too.
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    // The PDF libraries' own complaints about the damage are not printed, even when GLib is
    // asked to show every message.
    EXPECT_EQ(printed.find("Syntax"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Poppler"), std::string::npos) << printed;
    if (!text) {
      EXPECT_TRUE(text.error().starts_with("Failed to parse PDF: ")) << text.error();
    }
  }
}

}  // namespace
