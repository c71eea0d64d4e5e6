// The whole pipeline on the real models, through the builder and through the OCR service's
// adapter.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>

#include "deltaread/engine.hpp"
#include "ocr/paddle_engine.hpp"
#include "../util/test_support.hpp"

namespace fs = std::filesystem;
using deltaread::engine::OcrEngine;
using deltaread::engine::OcrEngineBuilder;

namespace {

const fs::path kSource = GLYPHTIDE_SOURCE_DIR;
const fs::path kModels = kSource / "resources" / "models" / "paddle";
const fs::path kData = kSource / "tests" / "deltaread" / "data";

bool have_models() {
  return fs::exists(kModels / "det.onnx") && fs::exists(kModels / "rec.onnx") && fs::exists(kModels / "ppocr_keys_v1.txt");
}

// The folder is made on the first call and shared by all tests of this file, so two tests that
// need different files must use different names.
fs::path scratch(const std::string& name) {
  static const testing_support::TempDir dir;  // removed when the tests end
  return dir.path() / name;
}

// One engine for the whole suite: building it loads both models.
OcrEngine& shared_engine() {
  // Built on the first call and never deleted, so the reference stays valid until the process
  // ends. Its counters and cached plans carry over from test to test. If the builder fails, the
  // static stays uninitialised and the next call tries again.
  static OcrEngine* engine = [] {
    auto built = OcrEngineBuilder()
                     .det_model_path(kModels / "det.onnx")
                     .rec_model_path(kModels / "rec.onnx")
                     .dictionary_path(kModels / "ppocr_keys_v1.txt")
                     .build();
    // An ASSERT can't be used in a function that returns a value. gtest turns the exception into a
    // failure of the test that asked for the engine.
    if (!built) throw std::runtime_error(built.error().message);
    return new OcrEngine(std::move(*built));
  }();
  return *engine;
}

class PaddleEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Absent models fail the test instead of skipping it, so a run without them can't pass
    // unnoticed.
    ASSERT_TRUE(have_models()) << "the model files of " << kModels
                               << " are missing: scripts/setup installs them (tools/fetch-models)";
  }
};

}  // namespace

// Outside the fixture on purpose: nothing here needs the real models. The checks come in steps,
// first the required fields, then the dictionary, then the models, and each case gets one step
// further.
TEST(PaddleBuilder, MissingFieldsAndResources) {
  // With nothing set, the detector's path is the first field named. The next case sets all but the
  // recogniser's.
  auto none = OcrEngineBuilder().build();
  EXPECT_EQ(none.error().message, "required builder field `det_model_path` was not provided");
  auto no_rec = OcrEngineBuilder().det_model_path("d.onnx").dictionary_path("k.txt").build();
  EXPECT_EQ(no_rec.error().message, "required builder field `rec_model_path` was not provided");

  // Broken model files are never opened while the dictionary is missing.
  fs::path broken = scratch("broken.onnx");
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the builder looks.
  std::ofstream(broken) << "not a model";
  auto missing_dict = OcrEngineBuilder()
                          .det_model_path(broken)
                          .rec_model_path(broken)
                          .dictionary_path(scratch("absent.txt"))
                          .build();
  ASSERT_FALSE(missing_dict);
  EXPECT_EQ(missing_dict.error().kind, deltaread::engine::OcrError::Kind::ResourceAccess);
  EXPECT_EQ(missing_dict.error().message, "failed to access resource \"" + scratch("absent.txt").string() +
                                              "\": No such file or directory (os error 2)");
  fs::path keys = scratch("keys.txt");
  // A dictionary of one entry is enough to get the builder past that step and on to the models.
  std::ofstream(keys) << "a\n";
  auto bad_model = OcrEngineBuilder().det_model_path(broken).rec_model_path(broken).dictionary_path(keys).build();
  ASSERT_FALSE(bad_model);
  // Only the start is compared, as the rest is the loader's own wording.
  EXPECT_TRUE(bad_model.error().message.starts_with("failed to load ONNX model \"" + broken.string() + "\": "))
      << bad_model.error().message;
}

TEST_F(PaddleEngine, ThreeShortLines) {
  auto results = shared_engine().run_from_path((kData / "three_lines.png").string());
  ASSERT_TRUE(results) << results.error().message;
  // Fatal, because the loop below indexes three results.
  ASSERT_EQ(results->size(), 3u);
  // The engine hands out a recognised space as the text "[UNK]", so that is what stands between
  // the words.
  const char* want[] = {"Invoice[UNK]42", "Total:[UNK]17.50", "Paid"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*results)[i].text, want[i]);
    EXPECT_GE((*results)[i].confidence, 0.9f) << want[i];
    EXPECT_FALSE((*results)[i].polygon.exterior.empty());
  }
}

TEST_F(PaddleEngine, LongLineAtNaturalWidth) {
  // The line's box is about 973 × 21: it is recognised 2224 columns wide, not squeezed into 320.
  auto results = shared_engine().run_from_path((kData / "long_line.png").string());
  ASSERT_TRUE(results) << results.error().message;
  ASSERT_EQ(results->size(), 1u);
  std::string text = (*results)[0].text;
  // Each round replaces the five characters of one marker with a space. A space never forms a new
  // marker, so the loop ends.
  for (size_t at; (at = text.find("[UNK]")) != std::string::npos;) text.replace(at, 5, " ");
  EXPECT_EQ(text, "The quick brown fox jumps over the lazy dog while the invoice total stays at 17.50 euros");
  EXPECT_GE((*results)[0].confidence, 0.9f);
}

namespace {

// Spaces as the page shows them.
std::string spaced(std::string text) {
  for (size_t at; (at = text.find("[UNK]")) != std::string::npos;) text.replace(at, 5, " ");
  return text;
}

imaging::Image picture(const fs::path& file) {
  auto img = imaging::decode_file(file);
  EXPECT_TRUE(img) << file;
  // On a failed decode the test is already marked as failed, and a single white pixel lets the
  // caller go on without reading an absent image.
  return img ? imaging::to_rgb8(*img) : imaging::Image(1, 1, 3, 255);
}

}  // namespace

// Lines of very different lengths are recognised together in batches, and neither the padding nor
// the neighbours in a batch may change a line. Each line found on the page is therefore cut again
// from its polygon and read alone.
TEST_F(PaddleEngine, MixedLinesReadInTheirBatchesAsAlone) {
  // The long line above the three short ones on one page.
  const imaging::Image long_line = picture(kData / "long_line.png"), short_lines = picture(kData / "three_lines.png");
  // Starts white and as wide as the long line, so the area to the right of the short lines is
  // blank paper. The short picture must not be wider than the long one, or its rows would not fit.
  imaging::Image page(long_line.width, long_line.height + short_lines.height, 3, 255);
  for (uint32_t y = 0; y < long_line.height; ++y) std::copy_n(long_line.row(y), long_line.width * 3, page.row(y));
  for (uint32_t y = 0; y < short_lines.height; ++y)
    std::copy_n(short_lines.row(y), short_lines.width * 3, page.row(long_line.height + y));

  OcrEngine& engine = shared_engine();
  auto run = engine.run_with_metrics_from_image_impl(page);
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_EQ(run->results.size(), 4u);
  std::vector<deltaread::engine::LineRegion> regions;
  for (const auto& r : run->results) regions.push_back(deltaread::engine::polygon_to_line_region(r.polygon, page.width, page.height));
  const auto& rec = engine.recognition();
  for (size_t i = 0; i < regions.size(); ++i) {
    // A list of one region gives a batch of one, so there is no other line to pad for.
    auto crop = rec.preprocessor.cut(page, {regions[i]});
    ASSERT_TRUE(crop);
    deltaread::engine::RecognitionPipeline::Durations d;
    auto alone = rec.read(*crop, d);
    ASSERT_TRUE(alone) << alone.error().message;
    EXPECT_EQ((*alone)[0].text, run->results[i].text) << i;
    // Exact equality of the floats is meant: a batch that moved the scores even slightly would
    // show here although the text still matched.
    EXPECT_EQ((*alone)[0].confidence, run->results[i].confidence) << i;
  }
  std::vector<std::string> texts;
  for (const auto& r : run->results) texts.push_back(spaced(r.text));
  // Sorted because this test is about the text of the lines, not their order on the page.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Invoice 42", "Paid",
                                             "The quick brown fox jumps over the lazy dog while the invoice total stays at 17.50 euros",
                                             "Total: 17.50"}));
}

TEST_F(PaddleEngine, TiltedLineReadsAsStraight) {
  // Three copies of the long line at one and a half times its size, a third of a line's height
  // apart, straight and turned by up to 2 degrees: a turned line's box would take in parts of
  // the lines above and below it. Each reads the same, every space kept.
  const imaging::Image line = picture(kData / "long_line.png");
  // A view of the picture's own pixels, not a copy: `line` must outlive it. The constructor takes
  // no const pointer, hence the cast, and the pixels are only read.
  cv::Mat original(static_cast<int>(line.height), static_cast<int>(line.width), CV_8UC3, const_cast<uint8_t*>(line.data.data()));
  cv::Mat large, framed;
  cv::resize(original, large, cv::Size(), 1.5, 1.5, cv::INTER_CUBIC);
  cv::Mat grey, dark;
  cv::cvtColor(large, grey, cv::COLOR_RGB2GRAY);
  // Inverted, so dark ink becomes 255 and paper 0. boundingRect encloses the non-zero pixels and
  // would otherwise frame the paper.
  cv::threshold(grey, dark, 128, 255, cv::THRESH_BINARY_INV);
  const cv::Rect ink = cv::boundingRect(dark);
  // Cut to the ink from top to bottom only, at full width, so that the distance between the copies
  // is set by `gap` alone and not by the picture's margins.
  cv::Mat text = large(cv::Rect(0, ink.y, large.cols, ink.height)).clone();
  const int gap = ink.height / 3;
  cv::Mat page(3 * ink.height + 2 * gap, large.cols, CV_8UC3, cv::Scalar(255, 255, 255));
  // With ink 30 rows high the gap is 10, the page has 110 rows, and the copies start at rows 0, 40
  // and 80.
  for (int k = 0; k < 3; ++k) text.copyTo(page(cv::Rect(0, k * (ink.height + gap), large.cols, ink.height)));
  // Room for the turn: at 2 degrees an end 750 pixels from the centre moves about 26 pixels up or
  // down and would leave a page without these margins.
  cv::copyMakeBorder(page, framed, 60, 60, 0, 0, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
  const std::string want = "The quick brown fox jumps over the lazy dog while the invoice total stays at 17.50 euros";
  auto lines_of = [](const cv::Mat& m) {
    imaging::Image page(static_cast<uint32_t>(m.cols), static_cast<uint32_t>(m.rows), 3);
    // Copies all rows in one go, which needs a matrix without gaps between its rows. The ones
    // passed in were allocated whole by OpenCV; a cut-out of a larger one would not do.
    std::copy_n(m.data, page.data.size(), page.data.data());
    auto run = shared_engine().run_with_metrics_from_image_impl(page);
    EXPECT_TRUE(run) << run.error().message;
    std::vector<std::string> lines;
    for (const auto& r : run->results) lines.push_back(spaced(r.text));
    return lines;
  };
  // The straight page comes first, so a failure there points to the spacing or the size and not to
  // the turn.
  EXPECT_EQ(lines_of(framed), std::vector<std::string>(3, want));
  // One turn in each direction, as OpenCV takes positive angles as counter-clockwise.
  for (double degrees : {2.0, -1.5}) {
    cv::Mat turned;
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(framed.cols / 2.0f, framed.rows / 2.0f), degrees, 1.0);
    // The corners uncovered by the turn are filled with white. The default black would put dark
    // wedges on the page.
    cv::warpAffine(framed, turned, m, framed.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    EXPECT_EQ(lines_of(turned), std::vector<std::string>(3, want)) << degrees;
  }
}

TEST_F(PaddleEngine, SmallSharpTextKeepsItsSpaces) {
  // Five lines of a 15-pixel interface font: the recogniser scores the gap between "that" and
  // the bold "Work" as a likely space but lets the blank win; the crop's word gap puts it back.
  auto results = shared_engine().run_from_path((kData / "ui_strip.png").string());
  ASSERT_TRUE(results) << results.error().message;
  std::vector<std::string> texts;
  for (const auto& r : *results) texts.push_back(spaced(r.text));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Warranty. Unless required by", "and (d)", "incorporated within the Work.",
                                             "individual or Legal Entity on", "to that Work or Derivative"}));
}

TEST_F(PaddleEngine, WhitePictureNeverRunsTheRecogniser) {
  OcrEngine& engine = shared_engine();
  // The engine is shared and earlier tests have used it, so the counters are compared with their
  // values from here and not with zero.
  const size_t runs = engine.rec_session().runs();
  const size_t plans = engine.det_session().cached_plans();
  auto first = engine.run_with_metrics_from_image_impl(imaging::Image(300, 200, 3, 255));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->results.empty());
  // No boxes means no batches, so no time may be booked for recognition either.
  EXPECT_EQ(first->rec_inference.count(), 0);
  EXPECT_EQ(engine.rec_session().runs(), runs);
  // A picture of the same padded size (320 × 224) reuses the detector's plan.
  auto second = engine.run_with_metrics_from_image_impl(imaging::Image(310, 210, 1, 255));
  ASSERT_TRUE(second);
  // Two pictures add one plan at most, or none if this size was already cached. The second has a
  // single channel, which must not call for a plan of its own.
  EXPECT_LE(engine.det_session().cached_plans(), plans + 1);
  EXPECT_EQ(engine.rec_session().runs(), runs);
}

TEST_F(PaddleEngine, AdapterResultsAndErrors) {
  auto engine = ocr::paddle_engine::init_engine(kSource / "resources");
  ASSERT_TRUE(engine) << engine.error();
  fs::path white = scratch("white.png");
  cv::imwrite(white.string(), cv::Mat(120, 200, CV_8UC3, cv::Scalar(255, 255, 255)));
  // A page without text is a success with an empty list, not an error.
  EXPECT_EQ(ocr::paddle_engine::perform_ocr_with_engine(**engine, white.string()).value(), "[]");

  auto json = ocr::paddle_engine::perform_ocr_with_engine(**engine, (kData / "three_lines.png").string());
  ASSERT_TRUE(json) << json.error();
  // The exact score is left open; the text, the order of the keys and a confidence below 1 are
  // fixed.
  EXPECT_TRUE(json->starts_with("[{\"text\":\"Invoice[UNK]42\",\"confidence\":0.")) << *json;

  const std::string missing = scratch("nothing.png").string();
  EXPECT_EQ(ocr::paddle_engine::perform_ocr_with_engine(**engine, missing).error(),
            "Failed to perform OCR: failed to decode image \"" + missing + "\": No such file or directory (os error 2)");
}

TEST_F(PaddleEngine, AdapterNamesTheFirstMissingModel) {
  fs::path res = scratch("res");
  fs::path folder = res / "models" / "paddle";
  fs::create_directories(folder);
  // Real files are copied in, so the path named in the error is the one file left out.
  fs::copy_file(kModels / "ppocr_keys_v1.txt", folder / "ppocr_keys_v1.txt", fs::copy_options::overwrite_existing);
  fs::copy_file(kModels / "det.onnx", folder / "det.onnx", fs::copy_options::overwrite_existing);
  // The scratch folder is shared, so the file is removed in case it exists; removing an absent one
  // is no error.
  fs::remove(folder / "rec.onnx");
  auto e = ocr::paddle_engine::init_engine(res);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "Required path not found: \"" + (folder / "rec.onnx").string() + "\"");
  // Now both models are absent and the detector is named, which shows that it is looked for before
  // the recogniser.
  fs::remove(folder / "det.onnx");
  EXPECT_EQ(ocr::paddle_engine::init_engine(res).error(),
            "Required path not found: \"" + (folder / "det.onnx").string() + "\"");
}
