// The worker with the in-process engines built from the shipped model files.
#include "ocr/manager.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "../../bench/scoring.hpp"
#include "images.hpp"
#include "pdf_fixture.hpp"
#include "test_dir.hpp"

namespace {

using Events = std::vector<std::pair<std::string, nlohmann::json>>;

// A resource folder holding the simple engine's models and nothing for the Paddle pipeline.
class SimpleEngineOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto models = std::filesystem::path(GLYPHTIDE_SOURCE_DIR) / "resources" / "models";
    std::filesystem::create_directories(resources / "models");
    for (const char* name : {"text-detection.onnx", "text-recognition.onnx"}) {
      std::filesystem::create_symlink(models / name, resources / "models" / name);
    }
    auto result = manager.init(resources.path(), [&](const std::string& name, const nlohmann::json& payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(name, payload);
    });
    ASSERT_FALSE(result);
    init_error = result.error();
  }

  TestDir dir;
  TestDir resources{"resources"};
  ocr::OcrManager manager;
  std::mutex mutex;
  Events events;
  std::string init_error;
};

TEST_F(SimpleEngineOnly, InitStopsAtThePaddlePipelineAndKeepsTheSimpleEngine) {
  EXPECT_TRUE(init_error.starts_with("Failed to init PaddleOCR: Required path not found: ")) << init_error;
  EXPECT_NE(init_error.find("det.onnx"), std::string::npos) << init_error;
  EXPECT_EQ(events, (Events{{"ocr-init-progress", 10}, {"ocr-init-progress", 50}}));

  images::write(dir / "hello.png", images::render("Hello world 123"));
  auto text = manager.ocr_image((dir / "hello.png").string(), "ZELN", std::nullopt, std::nullopt);
  ASSERT_TRUE(text) << text.error();
  EXPECT_FALSE(text->empty());
  EXPECT_EQ(manager.ocr_image((dir / "hello.png").string(), "paddleocr", std::nullopt, std::nullopt),
            std::unexpected(std::string("PaddleOCR engine not initialized")));
}

// This process's resident memory in MB ("VmRSS:"), or its peak ("VmHWM:") since reset_peak().
double status_mb(const std::string& key) {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);)
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST_F(SimpleEngineOnly, AHugePictureIsWorkedOnWithinThePixelBudget) {
  // A white 1499 × 30000 picture: enlarged twice over, as a picture with a side below 1500 is,
  // it would be 180 million pixels held in several forms at once (about 2 GB at the peak).
  // Scaled to the pixel budget, the request's peak stays a fraction of that.
  images::write(dir / "tall.png", cv::Mat(30000, 1499, CV_8UC3, cv::Scalar(255, 255, 255)));
  reset_peak();
  const double before = status_mb("VmRSS:");
  auto text = manager.ocr_image((dir / "tall.png").string(), "zeln", std::nullopt, std::nullopt);
  const double peak = status_mb("VmHWM:");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "");
#if defined(__SANITIZE_ADDRESS__)
  const double allowance = 2.5;  // shadow memory, red zones and the quarantine of freed blocks
#else
  const double allowance = 1.0;
#endif
  EXPECT_LT(peak, 600.0 * allowance) << "resident before the request: " << before << " MB";
}

TEST_F(SimpleEngineOnly, ImagesFromMemoryAndFiles) {
  // The simple engine decodes a file by its extension: PNG bytes named .jpg are refused ...
  write_file(dir / "png.jpg", images::encode(images::render("Hello"), ".png"));
  auto named_wrong = manager.ocr_image((dir / "png.jpg").string(), "zeln", std::nullopt, std::nullopt);
  ASSERT_FALSE(named_wrong);
  EXPECT_TRUE(named_wrong.error().starts_with("Failed to load image: ")) << named_wrong.error();

  // ... while bytes taken out of a PDF are decoded by their content.
  fixture::write_pdf(dir / "scan.pdf",
                     {{"", {{images::encode(images::render("Hello world 123"), ".jpg"), "/DCTDecode", 1000, 200}}}});
  auto text = manager.ocr_image((dir / "scan.pdf").string(), "zeln", std::nullopt, std::nullopt);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("--- Page 1 ---\n\n\n[Image 1 Text]\n")) << *text;
}

TEST_F(SimpleEngineOnly, PageTiltedByTwoDegreesReadsAsWhenLevel) {
  // The top of an evaluation page in a font the models never saw, level and turned both ways.
  const auto page = std::filesystem::path(GLYPHTIDE_SOURCE_DIR) / "bench" / "zeln-eval" / "unseen-caladea.png";
  const cv::Mat full = cv::imread(page.string(), cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(full.empty());
  int bottom = full.rows / 5;  // cut between two lines, with white all round to turn into
  while (bottom < full.rows && cv::countNonZero(full.row(bottom) < 200) > 0) ++bottom;
  cv::Mat level;
  cv::copyMakeBorder(full(cv::Rect(0, 0, full.cols, bottom)), level, 60, 60, 60, 60, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED,
                     cv::Scalar(255));
  auto read = [&](const cv::Mat& img, const std::string& name) {
    images::write(dir / name, img);
    return manager.ocr_image((dir / name).string(), "zeln", std::nullopt, std::nullopt);
  };
  auto want = read(level, "level.png");
  ASSERT_TRUE(want) << want.error();
  ASSERT_GT(want->size(), 500u);
  for (double degrees : {2.0, -2.0}) {
    cv::Mat turned;
    const cv::Mat m = cv::getRotationMatrix2D({level.cols / 2.0f, level.rows / 2.0f}, degrees, 1.0);
    cv::warpAffine(level, turned, m, level.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    auto got = read(turned, "turned.png");
    ASSERT_TRUE(got) << got.error();
    EXPECT_LE(bench::cer(*want, *got), 0.01) << degrees << " degrees:\n" << *got;
    const auto [common, words] = bench::word_overlap(*want, *got);
    EXPECT_GE(common, words * 98 / 100) << degrees << " degrees:\n" << *got;
  }
}

// A resource folder with every in-process engine's models: the default engine end to end.
class AllModels : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto models = std::filesystem::path(GLYPHTIDE_SOURCE_DIR) / "resources" / "models";
    for (const char* name : {"det.onnx", "rec.onnx", "ppocr_keys_v1.txt"})
      ASSERT_TRUE(std::filesystem::exists(models / "paddle" / name))
          << (models / "paddle" / name) << " is missing: scripts/setup installs it (tools/fetch-models)";
    std::filesystem::create_directories(resources / "models" / "paddle");
    for (const char* name : {"text-detection.onnx", "text-recognition.onnx"})
      std::filesystem::create_symlink(models / name, resources / "models" / name);
    for (const char* name : {"det.onnx", "rec.onnx", "ppocr_keys_v1.txt"})
      std::filesystem::create_symlink(models / "paddle" / name, resources / "models" / "paddle" / name);
  }
  std::expected<void, std::string> init() {
    return manager.init(resources.path(), [](const std::string&, const nlohmann::json&) {});
  }
  std::expected<std::string, std::string> paddle(const std::filesystem::path& path) {
    return manager.ocr_image(path.string(), "paddleocr", std::nullopt, std::nullopt);
  }

  TestDir dir;
  TestDir resources{"resources"};
  ocr::OcrManager manager;
};

TEST_F(AllModels, PaddlePicturesAndScannedPages) {
  auto ready = init();
  ASSERT_TRUE(ready) << ready.error();

  auto json = paddle(std::filesystem::path(GLYPHTIDE_SOURCE_DIR) / "tests" / "deltaread" / "data" / "three_lines.png");
  ASSERT_TRUE(json) << json.error();
  const auto cards = nlohmann::json::parse(*json);
  ASSERT_EQ(cards.size(), 3u) << *json;
  const char* lines[] = {"Invoice[UNK]42", "Total:[UNK]17.50", "Paid"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cards[i]["text"], lines[i]) << *json;
    EXPECT_GE(cards[i]["confidence"].get<double>(), 0.9) << *json;
  }

  images::write(dir / "white.png", images::render(""));
  EXPECT_EQ(paddle(dir / "white.png"), "[]");

  const auto missing = dir / "missing.png";
  EXPECT_EQ(paddle(missing), std::unexpected("Failed to perform OCR: failed to decode image \"" + missing.string() +
                                             "\": No such file or directory (os error 2)"));

  fixture::write_pdf(dir / "scan.pdf",
                     {{"", {{images::encode(images::render("Hello world 123"), ".jpg"), "/DCTDecode", 1000, 200}}}});
  auto page = paddle(dir / "scan.pdf");
  ASSERT_TRUE(page) << page.error();
  const std::string head = "--- Page 1 ---\n\n\n[Image 1 Text]\n";
  ASSERT_TRUE(page->starts_with(head)) << *page;
  const auto words = nlohmann::json::parse(page->substr(head.size()));
  ASSERT_EQ(words.size(), 1u) << *page;
  EXPECT_EQ(words[0]["text"], "Hello[UNK]world[UNK]123") << *page;
}

TEST_F(AllModels, InitNamesTheMissingRecogniser) {
  std::filesystem::remove(resources / "models" / "paddle" / "rec.onnx");
  auto ready = init();
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error(), "Failed to init PaddleOCR: Required path not found: \"" +
                               (resources / "models" / "paddle" / "rec.onnx").string() + "\"");
}

TEST_F(AllModels, SimpleEngineOnEvaluationPages) {
  auto ready = init();
  ASSERT_TRUE(ready) << ready.error();
  const auto set = std::filesystem::path(GLYPHTIDE_SOURCE_DIR) / "bench" / "zeln-eval";
  auto zeln = [&](const char* name) {
    return manager.ocr_image((set / (std::string(name) + ".png")).string(), "zeln", std::nullopt, std::nullopt);
  };
  EXPECT_EQ(zeln("blank"), "");
  EXPECT_EQ(zeln("single-a"), "A");
  // Two columns of held-out text: the left column is read first, and nearly every character right.
  auto text = zeln("unseen-lato-2col");
  ASSERT_TRUE(text) << text.error();
  std::ifstream f(set / "unseen-lato-2col.txt");
  const std::string want((std::istreambuf_iterator<char>(f)), {});
  EXPECT_LE(bench::cer(want, *text), 0.05) << *text;
}

}  // namespace
