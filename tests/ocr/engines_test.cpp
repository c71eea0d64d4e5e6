// The worker with the in-process engines built from the shipped model files.
#include "ocr/manager.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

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
    if (init_error.find("not part of this build") != std::string::npos) GTEST_SKIP() << init_error;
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

}  // namespace
