/*
 * Exercises text recognition without a real model, from lines of word boxes to text with character
 * boxes. recognize_lines cuts each line out of the page, hands it to a BatchRunner callback and
 * decodes the scores that come back; the callbacks here pick winning classes, return badly shaped
 * output, fail or throw. Other tests call single stages directly: line polygons and cuts, tilt,
 * CTC decoding, and the step from decoded labels to characters. The alphabet tests at the end fix
 * the numbering they share: class 0 is the blank, and label n is character n − 1 of the alphabet.
 */
#include "zeln/recognition.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include "util/text.hpp"
#include "zeln/ctc.hpp"

namespace zeln::recognition {
namespace {

using ctc::DecodeStep;
using imaging::IntRect;
using layout_analysis::Line;
using layout_analysis::Word;

// The logarithm of probability zero, which log_sum_exp has to accept as an operand.
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// Word stores a centre, an up direction and a size, so the left and top edges are converted by
// half the size. Image y grows downwards, which makes (0, −1) upright.
Word word(float left, float top, float w, float h) { return Word{{left + w / 2, top + h / 2}, {0, -1}, w, h}; }

std::string alphabet() { return "abcdefghij"; }  // labels 1..10

// The fields are set by position, so this depends on their order in RecognitionOptions.
RecognitionOptions options(DecodeMode mode = BeamDecode{10}) { return {false, mode, alphabet(), std::nullopt}; }

// A model whose output has one step per 4 input columns; `label_of` picks the best class of a
// step from the batch width (0 means blank everywhere).
struct FakeModel {
  // Guards batches, as the runner may be called from several pool threads at once.
  std::mutex m;
  // Input shapes in order of arrival, which can vary between runs; compare them sorted when there
  // is more than one.
  std::vector<Shape> batches;
  // The ten letters of alphabet() plus the blank. A test changes this to provoke a mismatch.
  int64_t classes = 11;
  std::function<uint32_t(int64_t width, int64_t step)> label_of = [](int64_t, int64_t) { return 0u; };

  // The callback captures this, so the FakeModel must stay alive and in place for as long as the
  // callback is used.
  BatchRunner runner() {
    return [this](const FloatTensor& b) -> std::expected<FloatTensor, std::string> {
      {
        std::lock_guard lock(m);
        batches.push_back(b.shape());
      }
      // The input is {batch, 1, height, width}. A width of 150 gives 150 / 4 = 37 steps, and very
      // narrow input still gets one.
      const int64_t n = b.shape()[0], g = b.shape()[3], t = std::max<int64_t>(1, g / 4);
      // Output is laid out as {steps, batch, classes}. The chosen class scores 0 and every other
      // −10, a margin that leaves the decoder no close calls.
      FloatTensor out({t, n, classes}, -10.0f);
      for (int64_t s = 0; s < t; ++s)
        for (int64_t i = 0; i < n; ++i) out.data()[static_cast<size_t>((s * n + i) * classes + label_of(g, s))] = 0.0f;
      return out;
    };
  }
};

// A line is scaled to height 50 and its width then goes up to a group width. A 75 × 25 word
// becomes 150 wide and just fits group 150, while 76 × 25 becomes 152 and moves on to 300. The 5 ×
// 50 word still takes the smallest group, and the very long one is held at 2400.
TEST(Recognize, WidthsAndGroups) {
  struct Case {
    float w, h;
    int64_t group;
  } cases[] = {{75, 25, 150}, {76, 25, 300}, {100, 25, 300}, {5, 50, 150}, {10000, 10, 2400}};
  for (const Case& c : cases) {
    FakeModel model;
    FloatTensor page({1, 100, 200}, 0.5f);
    auto r = recognize_lines(page, {{word(0, 0, c.w, c.h)}}, options(), 50, model.runner());
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(model.batches.size(), 1u);
    EXPECT_EQ(model.batches[0], (Shape{1, 1, 50, c.group})) << c.w << "x" << c.h;
  }
}

// Widths 75 and 76 alternate, so neighbouring lines fall into different groups and decode to
// different letters. A result put back in the wrong place would show up as the wrong letter.
TEST(Recognize, OneLinePerRunAndResultsInInputOrder) {
  FakeModel model;
  // Group 150 lines decode to "b", group 300 lines to "c".
  model.label_of = [](int64_t g, int64_t s) { return s == 0 ? (g == 150 ? 2u : 3u) : 0u; };
  std::vector<Line> lines;
  for (int i = 0; i < 47; ++i) lines.push_back({word(0, 0, i % 2 == 0 ? 75.0f : 76.0f, 25)});
  FloatTensor page({1, 100, 200}, 0.5f);
  auto r = recognize_lines(page, lines, options(), 50, model.runner());
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 47u);
  for (size_t i = 0; i < 47; ++i) {
    ASSERT_TRUE((*r)[i].has_value()) << i;
    EXPECT_EQ((*r)[i]->text(), i % 2 == 0 ? "b" : "c") << i;
  }
  // Every line is a run of its own, at its group's width: the shapes warm-up prepares.
  std::vector<Shape> expected;
  for (int i = 0; i < 47; ++i) expected.push_back(Shape{1, 1, 50, i % 2 == 0 ? 150 : 300});
  // Runs may finish in any order, so both lists are sorted and compared as collections of shapes.
  std::sort(expected.begin(), expected.end());
  std::sort(model.batches.begin(), model.batches.end());
  EXPECT_EQ(model.batches, expected);
}

// Without lines the call succeeds and the runner is never invoked. A line that holds no words is
// an error instead, since there is no box to cut out.
TEST(Recognize, NoLinesRunsNothingAndEmptyLineIsAnError) {
  FakeModel model;
  FloatTensor page({1, 10, 10}, 0.5f);
  auto r = recognize_lines(page, {}, options(), 50, model.runner());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(model.batches.empty());
  EXPECT_EQ(recognize_lines(page, {Line{}}, options(), 50, model.runner()).error(), "line has no words");
}

TEST(Recognize, ModelErrorsFailTheWholeCall) {
  FloatTensor page({1, 100, 200}, 0.5f);
  // Thirty lines scale to 200 pixels and one to 40, so groups 300 and 150 are both in play. An
  // error from a run must replace the whole result, leaving no partial list.
  std::vector<Line> lines(30, {word(0, 0, 100, 25)});
  lines.push_back({word(0, 0, 20, 25)});

  // Ten classes are one short: the ten letters and the blank need eleven.
  FakeModel wrong;
  wrong.classes = 10;
  EXPECT_EQ(recognize_lines(page, lines, options(), 50, wrong.runner()).error(),
            "model output had unexpected type or shape: output column count (10) does not match alphabet size (11)");

  BatchRunner flat = [](const FloatTensor&) -> std::expected<FloatTensor, std::string> {
    return FloatTensor({4, 11}, 0.0f);
  };
  EXPECT_EQ(recognize_lines(page, lines, options(), 50, flat).error(),
            "model output had unexpected type or shape: expected recognition output to have 3 dims but it has 2");

  // The runner's own message is kept and gets a prefix naming the failed step.
  BatchRunner failing = [](const FloatTensor&) -> std::expected<FloatTensor, std::string> {
    return std::unexpected(std::string("out of memory"));
  };
  EXPECT_EQ(recognize_lines(page, lines, options(), 50, failing).error(), "model run failed: out of memory");
}

TEST(Recognize, RunningOutOfMemoryInAChunkReachesTheCaller) {
  // Thrown inside the pool's chunks, as an allocation of a batch or a line image would be; the
  // caller gets the exception itself, not a model error carrying its text.
  FloatTensor page({1, 100, 200}, 0.5f);
  std::vector<Line> lines(30, {word(0, 0, 100, 25)});
  lines.push_back({word(0, 0, 20, 25)});
  // The return type has to be spelled out, because a body that only throws would be deduced as
  // void and would not fit BatchRunner.
  BatchRunner exhausted = [](const FloatTensor&) -> std::expected<FloatTensor, std::string> {
    throw std::bad_alloc();
  };
  EXPECT_THROW((void)recognize_lines(page, lines, options(), 50, exhausted), std::bad_alloc);
}

TEST(Recognize, ExcludedLabelIsNeverEmitted) {
  // Class 3 ("c") is best everywhere, class 5 ("e") second best (log-probabilities).
  BatchRunner run = [](const FloatTensor& b) -> std::expected<FloatTensor, std::string> {
    const int64_t t = 5;
    // The probabilities of a step add up to one: 0.99 and 0.009 for the two leading classes, and
    // the remaining 0.001 shared by the other nine.
    FloatTensor out({t, b.shape()[0], 11}, std::log(0.001f / 9));
    for (int64_t s = 0; s < t; ++s) {
      // The index leaves out the batch position, which is correct because each run carries a
      // single line.
      out.data()[static_cast<size_t>(s * 11 + 3)] = std::log(0.99f);
      out.data()[static_cast<size_t>(s * 11 + 5)] = std::log(0.009f);
    }
    return out;
  };
  FloatTensor page({1, 100, 200}, 0.5f);
  // Both decoders have to respect the exclusion. The best class repeats over all five steps and
  // collapses to one letter.
  for (DecodeMode mode : {DecodeMode{GreedyDecode{}}, DecodeMode{BeamDecode{10}}}) {
    auto plain = recognize_lines(page, {{word(0, 0, 100, 25)}}, options(mode), 50, run);
    EXPECT_EQ((*plain)[0]->text(), "c");
    RecognitionOptions o = options(mode);
    o.excluded_labels = std::vector<size_t>{3};
    auto masked = recognize_lines(page, {{word(0, 0, 100, 25)}}, o, 50, run);
    EXPECT_EQ((*masked)[0]->text(), "e");
    // With all ten letters excluded just the blank is left, so the line has no text and its entry
    // is empty.
    o.excluded_labels = std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto none = recognize_lines(page, {{word(0, 0, 100, 25)}}, o, 50, run);
    EXPECT_FALSE((*none)[0].has_value());
  }
}

// The polygon covers x 10..110 and y 20..45, and the 200 input columns are spread over 50 steps.
// One step is thus 4 columns, or 2 pixels on the page.
LineRecResult result(std::vector<DecodeStep> steps) {
  TextRecLine line{{{10, 20}, {110, 20}, {110, 45}, {10, 45}}, 0, 200};
  return {line, 200, 50, std::move(steps)};
}

// Each character reaches from its own step to the next one's: step 25 lies at 10 + 25 × 2 = 60,
// where "a" ends and "b" begins. The last character runs to the line's right edge.
TEST(TextLines, CharacterBoxesFollowTheSteps) {
  const auto lines = text_lines_from_recognition_results({result({{1, 0}, {2, 25}})}, alphabet());
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0]);
  EXPECT_EQ(lines[0]->text(), "ab");
  EXPECT_EQ(lines[0]->chars[0].rect, (IntRect{10, 20, 60, 45}));
  EXPECT_EQ(lines[0]->chars[1].rect, (IntRect{60, 20, 110, 45}));
}

// Label 200 lies beyond the ten letters and becomes "?" instead of failing. Step 50 falls at 10 +
// 50 × 2 = 110, so its character would have no width and is dropped, while step 49 at 108 is kept.
// A line that loses all its characters becomes an empty optional.
TEST(TextLines, UnknownLabelsAndStepsPastTheRightEdge) {
  auto lines = text_lines_from_recognition_results(
      {result({{200, 3}}), result({{1, 50}}), result({}), result({{1, 49}, {2, 50}})}, alphabet());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]->text(), "?");
  EXPECT_FALSE(lines[1].has_value());  // starts at x = 110, the polygon's right edge
  EXPECT_FALSE(lines[2].has_value());
  EXPECT_EQ(lines[3]->text(), "a");
}

// Each word adds four corners: the top pair on the way right, the bottom pair on the way back. Two
// words therefore make eight points, and the outline follows the 2-pixel offset between them.
TEST(LinePolygon, TopsLeftToRightThenBottomsBack) {
  const auto poly = line_polygon({word(0, 0, 50, 20), word(60, 2, 40, 20)});
  EXPECT_EQ(poly, (std::vector<imaging::PointI>{
                      {0, 0}, {50, 0}, {60, 2}, {100, 2}, {100, 22}, {60, 22}, {50, 20}, {0, 20}}));
}

TEST(PrepareTextLine, CopiesInsideThePageOnly) {
  FloatTensor page({1, 4, 4}, 0.0f);
  // Every pixel holds its own index over 16, so an output value tells where it came from: 6 / 16
  // is row 1, column 2.
  for (size_t i = 0; i < 16; ++i) page.data()[i] = static_cast<float>(i) / 16.0f;
  // Polygon box 2..6 × 1..3: columns 4 and 5 lie off the page and stay −0.5.
  const auto line = prepare_text_line(page, {0, 0, 4, 4}, {{2, 1}, {6, 1}, {6, 3}, {2, 3}}, 4, 2);
  EXPECT_EQ(line.shape(), (Shape{2, 4}));
  EXPECT_THAT(line.values(), ::testing::ElementsAreArray(std::vector<float>{6 / 16.0f, 7 / 16.0f, -0.5f, -0.5f, 10 / 16.0f, 11 / 16.0f, -0.5f, -0.5f}));
  // This polygon has height but no width, so nothing is copied and the whole output keeps its fill
  // value.
  const auto empty = prepare_text_line(page, {0, 0, 4, 4}, {{1, 1}, {1, 1}, {1, 3}}, 3, 2);
  EXPECT_THAT(empty.values(), ::testing::ElementsAreArray(std::vector<float>(6, -0.5f)));
}

// `n` words 100 wide and 20 high, 120 apart along a line from (100, 100) that runs down to the
// right by `degrees`; `turned` words lie along it, others stand upright as a detector may box them.
Line tilted_line(double degrees, int n, bool turned = true) {
  // Positive angles run downwards, as y grows down the page. The up vector (sin a, −cos a) is
  // perpendicular to the line and becomes (0, −1) at zero degrees.
  const float a = static_cast<float>(degrees * M_PI / 180);
  Line line;
  for (int k = 0; k < n; ++k)
    line.push_back(Word{{100 + 120.0f * k * std::cos(a), 100 + 120.0f * k * std::sin(a)},
                        turned ? imaging::PointF{std::sin(a), -std::cos(a)} : imaging::PointF{0, -1}, 100, 20});
  return line;
}

// line_tilt returns radians, converted to degrees for the comparison. A slant of 15 degrees is
// reported as 0, so such a line is not levelled.
TEST(LineTilt, FromTheWordsCentresAlongALineAndFromAWordsOwnDirection) {
  struct Case {
    double degrees;
    int words;
    bool turned;
    double want;
  } cases[] = {
      {0.0, 12, true, 0.0},  {0.5, 12, true, 0.5},  {-1.5, 12, true, -1.5}, {2.0, 12, true, 2.0},
      {2.0, 8, false, 2.0},  // upright boxes: the centres still follow the line
      {2.0, 1, true, 2.0},   // one word: its own direction
      {15.0, 12, true, 0.0},  // not the slant of a page
  };
  for (const Case& c : cases)
    EXPECT_NEAR(line_tilt(tilted_line(c.degrees, c.words, c.turned)) * 180 / M_PI, c.want, 1e-3)
        << c.degrees << " degrees, " << c.words << " words";
  // A tilt of 0.1 degrees is too small to yield a frame, while half a degree in either direction's
  // scale is enough, as −0.5 shows.
  EXPECT_FALSE(level_frame(tilted_line(0.1, 12)));
  EXPECT_TRUE(level_frame(tilted_line(-0.5, 12)));
}

TEST(LevelCut, ATiltedLineIsReadLevel) {
  // A white page with a dark band 10 px thick along a line tilted by 2 degrees through the
  // middle of three words: cut level, the band fills the middle rows from end to end.
  const Line words = tilted_line(2.0, 3);
  const float a = static_cast<float>(2.0 * M_PI / 180);
  FloatTensor page({1, 200, 500}, 0.5f);
  // The expression is the pixel's perpendicular distance from the tilted line through (100, 100).
  // Less than 5 on either side makes the band 10 thick.
  for (int64_t y = 0; y < 200; ++y)
    for (int64_t x = 0; x < 500; ++x)
      if (std::abs((y - 100) * std::cos(a) - (x - 100) * std::sin(a)) < 5) page.data()[y * 500 + x] = -0.5f;
  const auto frame = level_frame(words);
  ASSERT_TRUE(frame);
  const auto& poly = frame->polygon;
  // The first half of the polygon holds the tops, so front and size / 2 − 1 are the leftmost and
  // rightmost top corners.
  EXPECT_LE(std::abs(poly.front().y - poly[poly.size() / 2 - 1].y), 1);  // the tops lie level

  const uint32_t width = 600, height = 32;
  const FloatTensor line = prepare_level_line(page, *frame, width, height);
  ASSERT_EQ(line.shape(), (Shape{height, width}));
  // Averages one row of the cut, leaving out 30 columns at each end. If the cut still sloped, the
  // band would cross rows and pull the mean of the middle row towards white.
  auto row_mean = [&](uint32_t y) {
    float sum = 0;
    for (uint32_t x = 30; x < width - 30; ++x) sum += line.data()[y * width + x];
    return sum / static_cast<float>(width - 60);
  };
  EXPECT_LT(row_mean(height / 2), -0.45f);
  EXPECT_GT(row_mean(3), 0.45f);
  EXPECT_GT(row_mean(height - 4), 0.45f);
}

// Factoring out the larger operand would compute −inf − (−inf) = NaN when both are minus infinity,
// so that case needs its own check.
TEST(Ctc, LogSumExpSurvivesMinusInfinity) {
  EXPECT_EQ(ctc::log_sum_exp(kNegInf, kNegInf), kNegInf);
  EXPECT_EQ(ctc::log_sum_exp(kNegInf, 3.0f), 3.0f);
  EXPECT_NEAR(ctc::log_sum_exp(0.0f, 0.0f), std::log(2.0f), 1e-6);
}

// The first two 1s merge, but the blank at step 2 separates them from the 1 at step 3, which
// counts as a new character. Each result carries the first step of its run: label 2 spans steps 4
// and 5 and is reported at 4.
TEST(Ctc, GreedyCollapsesRepeatsAndBlanks) {
  // Best classes per step: 1 1 0 1 2 2 0 0 3
  const uint32_t best[] = {1, 1, 0, 1, 2, 2, 0, 0, 3};
  std::vector<float> s(9 * 4, -5.0f);
  for (size_t t = 0; t < 9; ++t) s[t * 4 + best[t]] = 0.0f;
  EXPECT_EQ(ctc::greedy_decode(s, 9, 4), (std::vector<DecodeStep>{{1, 0}, {1, 3}, {2, 4}, {3, 8}}));
  EXPECT_EQ(ctc::beam_decode(s, 9, 4, 10), (std::vector<DecodeStep>{{1, 0}, {1, 3}, {2, 4}, {3, 8}}));
  // Zero steps decode to nothing, whatever the buffer holds.
  EXPECT_TRUE(ctc::beam_decode(s, 0, 4, 10).empty());
}

TEST(Ctc, BeamAndGreedyAgreeOnPeakedInputs) {
  // The fixed seed makes all 50 trials repeatable.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    const size_t steps = 5 + rng() % 60, classes = 2 + rng() % 20;
    std::vector<float> s(steps * classes);
    for (size_t t = 0; t < steps; ++t) {
      // The blank is forced in about a third of the steps, so repeated labels with and without a
      // gap both come up.
      const size_t best = rng() % 3 == 0 ? 0 : rng() % classes;
      for (size_t c = 0; c < classes; ++c)
        s[t * classes + c] = c == best ? -0.01f : -8.0f - static_cast<float>(rng() % 4);
    }
    EXPECT_EQ(ctc::beam_decode(s, steps, classes, 10), ctc::greedy_decode(s, steps, classes)) << trial;
  }
}

// Each step gives the blank 0.4, label 1 0.35 and label 2 0.25. The all-blank path has 0.4 × 0.4 =
// 0.16, the best single path. The labelling "1" gathers 0.35 × 0.4 twice and 0.35 × 0.35, together
// 0.4025, and wins once paths are summed.
TEST(Ctc, BeamPrefersTheMoreLikelyCollapsedLabelling) {
  // Greedy reads blank, blank; the beam sums the two paths that give "1".
  const std::vector<float> p = {0.4f, 0.35f, 0.25f, 0.4f, 0.35f, 0.25f};
  std::vector<float> s;
  for (float v : p) s.push_back(std::log(v));
  EXPECT_TRUE(ctc::greedy_decode(s, 2, 3).empty());
  const auto beam = ctc::beam_decode(s, 2, 3, 10);
  ASSERT_EQ(beam.size(), 1u);
  EXPECT_EQ(beam[0].label, 1u);
}

}  // namespace
}  // namespace zeln::recognition

namespace zeln::text_items {
namespace {

using util::utf8_chars;

// "E" stands at indices 43 and 48, so labels 44 and 49 both decode to it. The positions are
// checked because a shifted alphabet would change the meaning of every label after the shift.
TEST(Alphabet, DefaultHasNinetySixCharactersWithETwice) {
  const auto chars = utf8_chars(default_alphabet());
  ASSERT_EQ(chars.size(), 96u);
  EXPECT_EQ(chars[0], U' ');
  EXPECT_EQ(chars[1], U'0');
  EXPECT_EQ(chars[11], U'!');
  EXPECT_EQ(chars[42], U'~');
  EXPECT_EQ(chars[43], U'E');
  EXPECT_EQ(chars[44], U'A');
  EXPECT_EQ(chars[48], U'E');
  EXPECT_EQ(chars[95], U'z');
  recognition::TextRecLine line{{{0, 0}, {100, 0}, {100, 10}, {0, 10}}, 0, 100};
  const auto lines =
      recognition::text_lines_from_recognition_results({{line, 100, 25, {{44, 0}, {49, 10}}}}, default_alphabet());
  EXPECT_EQ(lines[0]->text(), "EE");
}

// Labels are index + 1: the space is label 1, the digits are 2..11 and the rest 12..96. Allowing
// "E" must keep both of its labels, which leaves 96 − 2 = 94 excluded.
TEST(Alphabet, ExcludedLabelsFromAllowedCharacters) {
  std::vector<size_t> digits_excluded{1};
  for (size_t l = 12; l <= 96; ++l) digits_excluded.push_back(l);
  EXPECT_EQ(excluded_labels(default_alphabet(), "0123456789"), digits_excluded);
  const auto only_e = excluded_labels(default_alphabet(), "E");
  EXPECT_EQ(only_e.size(), 94u);
  EXPECT_EQ(std::count(only_e.begin(), only_e.end(), 44u) + std::count(only_e.begin(), only_e.end(), 49u), 0);
  EXPECT_EQ(excluded_labels(default_alphabet(), "").size(), 96u);
}

TEST(Alphabet, LabelsCountCharactersNotBytes) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "a" and
  // "b" are hex digits.
  EXPECT_EQ(utf8_chars("\xC3\xA9"
                       "ab"),
            (std::vector<char32_t>{U'\u00E9', U'a', U'b'}));
  // The accented letter takes two bytes but one label, so "a" is label 2 and labels 1 and 3 are
  // excluded. Counting bytes would make it label 3.
  EXPECT_EQ(excluded_labels("\xC3\xA9"
                            "ab",
                            "a"),
            (std::vector<size_t>{1, 3}));
  recognition::TextRecLine line{{{0, 0}, {100, 0}, {100, 10}, {0, 10}}, 0, 100};
  const auto lines = recognition::text_lines_from_recognition_results({{line, 100, 25, {{2, 0}, {1, 10}}}},
                                                                      "\xC3\xA9"
                                                                      "ab");
  EXPECT_EQ(lines[0]->text(), "a\xC3\xA9");
  // A byte that is not valid UTF-8 becomes one replacement character, so it still takes up a
  // label.
  EXPECT_EQ(utf8_chars("\xFF"), (std::vector<char32_t>{0xFFFD}));
}

}  // namespace
}  // namespace zeln::text_items
