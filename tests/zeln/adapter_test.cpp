// The OCR service's simple-engine adapter and worker on the fixture models, installed in a
// temporary resource folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "ocr/manager.hpp"
#include "ocr/zeln_engine.hpp"

namespace ocr {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(GLYPHTIDE_SOURCE_DIR) / "tests/zeln/fixtures";

// Builds a model folder named after the running test and removes it at the end. Two objects in the
// same test share that folder, so constructing the second wipes what the first put there, and the
// first must be finished with by then.
class Resources {
 public:
  // A null recognizer or a false detector leaves that model file out, for the tests of missing
  // files.
  explicit Resources(const char* recognizer = "recognizer.onnx", bool detector = true) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(GLYPHTIDE_BINARY_DIR) / "test-tmp" / "zeln" /
            (std::string(info->test_suite_name()) + "." + info->name());
    // Clears what an interrupted run may have left; copy_file would otherwise fail on a file that
    // already exists.
    fs::remove_all(root_);
    fs::create_directories(root_ / "models");
    if (detector) fs::copy_file(kFixtures / "dark-detector.onnx", root_ / "models/text-detection.onnx");
    if (recognizer) fs::copy_file(kFixtures / recognizer, root_ / "models/text-recognition.onnx");
  }
  ~Resources() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

  // A white 60 × 60 picture with dark boxes: two words on one line, one word below.
  fs::path picture(const std::string& name, bool text = true) const {
    cv::Mat img(60, 60, CV_8UC3, cv::Scalar(255, 255, 255));
    if (text) {
      img(cv::Rect(5, 5, 20, 10)).setTo(cv::Scalar(0, 0, 0));
      img(cv::Rect(30, 5, 20, 10)).setTo(cv::Scalar(0, 0, 0));
      img(cv::Rect(5, 30, 30, 10)).setTo(cv::Scalar(0, 0, 0));
    }
    std::vector<uchar> png;
    // The picture is encoded as PNG in memory and written as plain bytes, so the extension in the
    // name has no say in the format. DecodingErrors relies on this to get PNG bytes in a .jpg
    // file.
    cv::imencode(".png", img, png);
    const fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return p;
  }

 private:
  fs::path root_;
};

std::vector<unsigned char> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ZelnAdapter, ReadsTheFixtureTextFromPathAndBytes) {
  Resources res;
  auto engine = zeln_engine::init_engine(res.root());
  ASSERT_TRUE(engine) << engine.error();
  const fs::path png = res.picture("page.png");
  // The page has three boxes but the answer has two letters: the two words on the upper line are
  // read together as one k, and the lower word gives the other.
  EXPECT_EQ(zeln_engine::perform_ocr_with_engine(**engine, OcrInputPath{png.string()}), "k\nk");
  EXPECT_EQ(zeln_engine::perform_ocr_with_engine(**engine, OcrInputBytes{read(png)}), "k\nk");
  // A page without text is a success with an empty string, not an error.
  EXPECT_EQ(zeln_engine::perform_ocr_with_engine(**engine, OcrInputPath{res.picture("blank.png", false).string()}), "");
}

TEST(ZelnAdapter, AlphaIsIgnored) {
  Resources res;
  auto engine = zeln_engine::init_engine(res.root());
  ASSERT_TRUE(engine) << engine.error();
  // Fully transparent dark boxes on an opaque white page still read as text.
  cv::Mat img(60, 60, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  // Blended over white, this box would vanish and the next would turn mid-grey, about 127. Finding
  // both lines shows that the colour channels are used as they are.
  img(cv::Rect(5, 5, 20, 10)).setTo(cv::Scalar(0, 0, 0, 0));
  img(cv::Rect(5, 30, 30, 10)).setTo(cv::Scalar(0, 0, 0, 128));
  std::vector<uchar> png;
  cv::imencode(".png", img, png);
  EXPECT_EQ(zeln_engine::perform_ocr_with_engine(**engine, OcrInputBytes{{png.begin(), png.end()}}), "k\nk");
}

TEST(ZelnAdapter, PageSizes) {
  using zeln_engine::PageSize;
  // A side below 1500 doubles both; a picture 1500 or more both ways keeps its size.
  EXPECT_EQ(zeln_engine::page_size(60, 60), (PageSize{120, 120}));
  EXPECT_EQ(zeln_engine::page_size(1499, 3000), (PageSize{2998, 6000}));
  EXPECT_EQ(zeln_engine::page_size(1500, 1500), (PageSize{1500, 1500}));
  // This page has 32,000,000 pixels and must not shrink, so a budget below that number would fail
  // here.
  EXPECT_EQ(zeln_engine::page_size(4000, 8000), (PageSize{4000, 8000}));
  // Beyond the budget, either way, the proportions stay (to a pixel) and the budget holds.
  for (const auto& [w, h] : {std::pair{1499u, 30000u}, std::pair{30000u, 1499u}, std::pair{8000u, 8000u},
                             std::pair{3000u, 20000u}, std::pair{1u, 1u << 28}, std::pair{16384u, 16384u}}) {
    const PageSize s = zeln_engine::page_size(w, h);
    // Widening before the multiplication keeps an oversized wrong result from wrapping round to a
    // small number and passing.
    EXPECT_LE(uint64_t{s.width} * s.height, zeln_engine::kMaxPagePixels) << w << "x" << h;
    // One more pixel each way must break the budget, so a page cut down further than necessary
    // fails too.
    EXPECT_GT(uint64_t{s.width + 1} * (s.height + 1), zeln_engine::kMaxPagePixels) << w << "x" << h;
    // A picture as thin as 1 × 2^28 could have its width rounded down to zero when scaled in
    // proportion.
    EXPECT_GE(s.width, 1u);
    // Each side is cut from the same scaled size by less than a pixel.
    EXPECT_LE(std::abs(int64_t{s.width} * h - int64_t{s.height} * w), int64_t{std::max(w, h)}) << w << "x" << h;
  }
}

TEST(ZelnAdapter, DecodingErrors) {
  Resources res;
  auto engine = zeln_engine::init_engine(res.root());
  ASSERT_TRUE(engine) << engine.error();
  const fs::path jpg = res.picture("page.jpg");  // PNG bytes under a JPEG name
  auto r = zeln_engine::perform_ocr_with_engine(**engine, OcrInputPath{jpg.string()});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to load image: ")) << r.error();
  // The same bytes decode when no name comes with them, so the failure above is due to the
  // extension and not to the content.
  EXPECT_EQ(zeln_engine::perform_ocr_with_engine(**engine, OcrInputBytes{read(jpg)}), "k\nk");
  auto missing = zeln_engine::perform_ocr_with_engine(**engine, OcrInputPath{(res.root() / "none.png").string()});
  EXPECT_TRUE(missing.error().starts_with("Failed to load image: ")) << missing.error();
  auto junk = zeln_engine::perform_ocr_with_engine(**engine, OcrInputBytes{{1, 2, 3}});
  EXPECT_TRUE(junk.error().starts_with("Failed to load image from memory: ")) << junk.error();
}

TEST(ZelnAdapter, MissingModelFilesAreNamedQuoted) {
  {
    // Both files are absent and the detection model is the one reported, which fixes the order of
    // the checks. The recognition model is named once the detector is present.
    Resources res(nullptr, false);
    EXPECT_EQ(zeln_engine::init_engine(res.root()).error(),
              "Required path not found: \"" + (res.root() / "models/text-detection.onnx").string() + "\"");
  }
  Resources res(nullptr, true);
  EXPECT_EQ(zeln_engine::init_engine(res.root()).error(),
            "Required path not found: \"" + (res.root() / "models/text-recognition.onnx").string() + "\"");
}

TEST(ZelnAdapter, ModelErrorsCarryTheirPrefix) {
  // This model passes initialisation; its 96 columns against an alphabet of 97 come to light only
  // when a picture is recognized.
  Resources narrow("recognizer-96.onnx");
  auto engine = zeln_engine::init_engine(narrow.root());
  ASSERT_TRUE(engine) << engine.error();
  EXPECT_EQ(zeln_engine::perform_ocr_with_engine(**engine, OcrInputPath{narrow.picture("p.png").string()}).error(),
            "Failed to recognize text: model output had unexpected type or shape: output column count (96) does not "
            "match alphabet size (97)");

  // Same test, same folder: this clears the files of the narrow recognizer, so nothing below may
  // use them.
  Resources flat("flat-recognizer.onnx");
  EXPECT_TRUE(zeln_engine::init_engine(flat.root()).error().starts_with("Failed to initialize OCR engine: "));

  Resources broken;
  // Both good models were copied first, and one is then overwritten, so the file exists and the
  // error comes from loading it.
  std::ofstream(broken.root() / "models/text-detection.onnx", std::ios::trunc) << "not a model";
  EXPECT_TRUE(zeln_engine::init_engine(broken.root()).error().starts_with("Failed to load detection model: "));
}

TEST(ZelnAdapter, ThroughTheWorker) {
  // One manager serves both initialisations, so the test also shows that a failed one does not
  // block a later one.
  OcrManager manager;
  {
    Resources empty(nullptr, false);
    auto r = manager.init(empty.root(), [](const std::string&, const nlohmann::json&) {});
    ASSERT_FALSE(r);
    // The worker puts its own prefix before the adapter's message and leaves that message
    // unchanged.
    EXPECT_EQ(r.error(), "Failed to init ZELN: Required path not found: \"" +
                             (empty.root() / "models/text-detection.onnx").string() + "\"");
  }
  Resources res;
  // The Paddle models are absent, so initialisation reports that after building the simple engine.
  (void)manager.init(res.root(), [](const std::string&, const nlohmann::json&) {});
  // The engine name selects the simple engine, which must answer whatever the initialisation above
  // returned.
  EXPECT_EQ(manager.ocr_image(res.picture("page.png").string(), "zeln", std::nullopt, std::nullopt), "k\nk");
}

}  // namespace
}  // namespace ocr
