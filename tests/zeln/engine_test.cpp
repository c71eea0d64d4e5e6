// The engine object on the fixture models (tests/zeln/fixtures, made by make_models.py).
#include "zeln/engine.hpp"

#include <gtest/gtest.h>

namespace zeln {
namespace {

// Built from the source directory given at compile time, so the tests do not depend on the working
// directory. The trailing slash matters, since model() appends the file name directly.
const std::string kFixtures = std::string(GLYPHTIDE_SOURCE_DIR) + "/tests/zeln/fixtures/";

// The streamed m.error() is evaluated only when the expectation fails, because gtest builds the
// message on the failing branch. The model is moved out, so each call loads a fresh copy from
// disk.
nn::Model model(const std::string& name) {
  auto m = nn::Model::load(kFixtures + name);
  EXPECT_TRUE(m.has_value()) << name << ": " << m.error();
  return std::move(*m);
}

// An argument left at nullopt leaves its option unset, which is how the tests build engines with
// one model or with none. For allowed, nullopt means no restriction on the characters.
OcrEngine engine(std::optional<std::string> det, std::optional<std::string> rec,
                 std::optional<std::string> allowed = std::nullopt) {
  EngineOptions o;
  if (det) o.detection_model = model(*det);
  if (rec) o.recognition_model = model(*rec);
  o.allowed_chars = std::move(allowed);
  auto e = OcrEngine::create(std::move(o));
  EXPECT_TRUE(e.has_value()) << e.error();
  return std::move(*e);
}

// White 128 × 128 grey page with black boxes (x0, y0, x1, y1 inclusive).
struct Page {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(128 * 128, 255);
  // Both ends are inclusive, so box(10, 10, 49, 29) blackens 40 × 20 pixels. Nothing is clipped:
  // coordinates must stay within 0..127, or the index leaves the row or the vector.
  void box(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) pixels[static_cast<size_t>(y * 128 + x)] = 0;
  }
  // The buffer holds one byte per pixel, which from_bytes takes as one grey channel: 16384 / (128
  // × 128) = 1.
  PreparedInput prepare(const OcrEngine& e) const {
    auto p = e.prepare_input(*preprocess::ImageSource::from_bytes(pixels, 128, 128));
    EXPECT_TRUE(p.has_value());
    return std::move(*p);
  }
};

// The first two boxes share rows 10..29 with a gap of 10 pixels between them, and the third sits
// 30 rows lower. Grouping must therefore give a line of two words and then a line of one.
Page two_lines() {
  Page p;
  p.box(10, 10, 49, 29);
  p.box(60, 10, 99, 29);
  p.box(10, 60, 69, 79);
  return p;
}

// Creating an engine without models succeeds, and preparing input and grouping lines work without
// them. A missing model is reported by the call that needs it.
TEST(Engine, WithoutModelsPreparesAndGroupsButCannotDetectOrRecognise) {
  OcrEngine e = engine(std::nullopt, std::nullopt);
  EXPECT_EQ(e.alphabet(), default_alphabet());
  EXPECT_FALSE(e.excluded_labels().has_value());
  const PreparedInput input = two_lines().prepare(e);
  EXPECT_EQ(input.shape(), (Shape{1, 128, 128}));
  EXPECT_EQ(e.detect_words(input).error(), "Detection model not loaded");
  // The list of lines is empty here, yet the call still fails: the missing model is reported even
  // when there is nothing to read.
  EXPECT_EQ(e.recognize_text(input, {}).error(), "Recognition model not loaded");
  EXPECT_TRUE(e.find_text_lines(input, {}).empty());
}

TEST(Engine, DarkBoxesGiveKnownWordsAndLinesInReadingOrder) {
  OcrEngine e = engine("dark-detector.onnx", "recognizer.onnx");
  const PreparedInput input = two_lines().prepare(e);
  auto words = e.detect_words(input);
  ASSERT_TRUE(words) << words.error();
  using imaging::RotatedRect;
  // Each rectangle keeps its box's centre and reaches past it on every side. The first box runs
  // over x 10..49, so its centre is 29.5, and its span of 39 becomes 45; the height goes from 19
  // to 25 in the same way. Its left edge is then 29.5 − 22.5 = 7, the value the character box is
  // checked against at the end.
  EXPECT_EQ(*words, (std::vector<RotatedRect>{{{29.5f, 19.5f}, {0, -1}, 45, 25},
                                              {{79.5f, 19.5f}, {0, -1}, 45, 25},
                                              {{39.5f, 69.5f}, {0, -1}, 65, 25}}));
  const auto lines = e.find_text_lines(input, *words);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[0][0].centre.x, 29.5f);
  EXPECT_EQ(lines[1].size(), 1u);

  auto texts = e.recognize_text(input, lines);
  ASSERT_TRUE(texts) << texts.error();
  ASSERT_EQ(texts->size(), 2u);
  EXPECT_EQ((*texts)[0]->text(), "k");
  EXPECT_EQ((*texts)[1]->text(), "k");
  // The character box starts at the line's left edge.
  EXPECT_EQ((*texts)[0]->chars[0].rect.left, 7);
}

// The image and the models stay the same in every case, so a change in the text can come only from
// the allowed characters. With digits allowed, the decoder settles on "7" where it would otherwise
// read "k".
TEST(Engine, AllowedCharactersSteerTheDecoder) {
  struct Case {
    std::optional<std::string> allowed;
    std::optional<std::string> text;
  } cases[] = {{std::nullopt, "k"}, {"0123456789", "7"}, {"k", "k"}, {"", std::nullopt}};
  for (const Case& c : cases) {
    OcrEngine e = engine("dark-detector.onnx", "recognizer.onnx", c.allowed);
    const PreparedInput input = two_lines().prepare(e);
    auto texts = e.recognize_text(input, e.find_text_lines(input, *e.detect_words(input)));
    ASSERT_TRUE(texts) << texts.error();
    ASSERT_EQ(texts->size(), 2u);
    // A case without expected text still succeeds as a call: the line keeps its slot in the result
    // as an empty optional, so results stay matched to the input lines.
    if (c.text)
      EXPECT_EQ((*texts)[0]->text(), *c.text) << c.allowed.value_or("(none)");
    else
      EXPECT_FALSE((*texts)[0].has_value());
  }
}

TEST(Engine, SymbolicInputHeightMeansFifty) {
  // The fixture's convolution spans exactly 50 rows, so any other height would fail the run.
  OcrEngine e = engine("dark-detector.onnx", "symbolic-recognizer.onnx");
  const PreparedInput input = two_lines().prepare(e);
  auto texts = e.recognize_text(input, e.find_text_lines(input, *e.detect_words(input)));
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ((*texts)[0]->text(), "k");
}

// Shape problems surface at three points: when detection runs, when recognition output arrives,
// and when the engine is created.
TEST(Engine, ModelShapeErrors) {
  OcrEngine symbolic = engine("symbolic-detector.onnx", std::nullopt);
  EXPECT_EQ(symbolic.detect_words(two_lines().prepare(symbolic)).error(), "failed to get model dims");

  // The expected column count is 97 because the default alphabet has 96 characters and the blank
  // takes one class more.
  OcrEngine narrow = engine("dark-detector.onnx", "recognizer-96.onnx");
  const PreparedInput input = two_lines().prepare(narrow);
  EXPECT_EQ(narrow.recognize_text(input, narrow.find_text_lines(input, *narrow.detect_words(input))).error(),
            "model output had unexpected type or shape: output column count (96) does not match alphabet size (97)");

  // The number of output dimensions is checked in create, so this model never gets as far as a
  // recognition call.
  EngineOptions flat;
  flat.recognition_model = model("flat-recognizer.onnx");
  auto refused = OcrEngine::create(std::move(flat));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("at least 3 dims"), std::string::npos) << refused.error();
}

// A missing model is skipped, and a detector without fixed dimensions is no error here, although
// detect_words refuses it. A column count that does not match the alphabet fails with the same
// message as recognize_text gives.
TEST(Engine, WarmUpRunsTheModelsItHasAndChangesNoResult) {
  const struct {
    std::optional<std::string> det, rec;
    std::optional<std::string> error;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"symbolic-detector.onnx", std::nullopt, std::nullopt},  // no fixed size to prepare for
      {"dark-detector.onnx", "recognizer.onnx", std::nullopt},
      {"dark-detector.onnx", "symbolic-recognizer.onnx", std::nullopt},
      {"dark-detector.onnx", "recognizer-96.onnx",
       "model output had unexpected type or shape: output column count (96) does not match alphabet size (97)"},
  };
  for (const auto& c : cases) {
    OcrEngine e = engine(c.det, c.rec);
    auto ok = e.warm_up();
    // Success is mapped to nullopt and failure to its message, so one comparison covers both kinds
    // of case.
    EXPECT_EQ(ok ? std::nullopt : std::optional(ok.error()), c.error) << c.det.value_or("-") << " " << c.rec.value_or("-");
  }
  // The same page and models as in the reading-order test, now after a warm-up, must give the same
  // two texts.
  OcrEngine e = engine("dark-detector.onnx", "recognizer.onnx");
  ASSERT_TRUE(e.warm_up());
  const PreparedInput input = two_lines().prepare(e);
  auto texts = e.recognize_text(input, e.find_text_lines(input, *e.detect_words(input)));
  ASSERT_TRUE(texts) << texts.error();
  ASSERT_EQ(texts->size(), 2u);
  EXPECT_EQ((*texts)[0]->text(), "k");
  EXPECT_EQ((*texts)[1]->text(), "k");
}

// Finding nothing is a success with an empty list, not an error. With a recognition model loaded,
// an empty list of lines likewise gives an empty result.
TEST(Engine, BlankPageHasNoWords) {
  OcrEngine e = engine("dark-detector.onnx", "recognizer.onnx");
  const PreparedInput input = Page{}.prepare(e);
  auto words = e.detect_words(input);
  ASSERT_TRUE(words);
  EXPECT_TRUE(words->empty());
  EXPECT_TRUE(e.recognize_text(input, {})->empty());
}

}  // namespace
}  // namespace zeln
