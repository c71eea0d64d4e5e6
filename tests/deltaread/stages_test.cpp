// The model-free stages of the pipeline: inputs, post-processing, decoding and the dictionary.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "deltaread/ctc.hpp"
#include "deltaread/debug.hpp"
#include "deltaread/dictionary.hpp"
#include "deltaread/postprocessing.hpp"
#include "deltaread/preprocessing.hpp"
#include "deltaread/recognition.hpp"
#include "../util/test_support.hpp"

namespace fs = std::filesystem;
using namespace deltaread;
using postprocessing::Contour;
using postprocessing::Polygon;
using postprocessing::Ring;
using postprocessing::TextRegion;

namespace {

// Writes the content in binary mode, so carriage returns and byte marks reach the reader
// unchanged. The unnamed stream closes at the end of its statement, before the path is returned,
// so the file is complete when it is opened. The directory is shared by the calls, so reusing a
// name overwrites the earlier file.
fs::path temp_file(const std::string& name, const std::string& content) {
  static const testing_support::TempDir dir;  // removed when the tests end
  fs::path p = dir.path() / name;
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

// The check records a failure but does not stop the test, and the next statement dereferences the
// result, so pass text that is known to parse.
dictionary::RecDictionary letters(std::string_view text) {
  auto d = dictionary::RecDictionary::from_text(text, "keys.txt");
  EXPECT_TRUE(d);
  return std::move(*d);
}

// The flat data runs class fastest, then step, then item, and must hold n × t × c values.
nn::Tensor scores(size_t n, size_t t, size_t c, std::vector<float> data) {
  return nn::Tensor({static_cast<int64_t>(n), static_cast<int64_t>(t), static_cast<int64_t>(c)}, data);
}

// Draws a probability map from text: '#' becomes the given value and other characters become 0.
// The width is taken from the first row, so at least one row is needed and the rows must be
// equally long.
nn::Tensor map_from(const std::vector<std::string>& rows, float on = 0.9f) {
  std::vector<float> cells;
  for (const auto& r : rows)
    for (char ch : r) cells.push_back(ch == '#' ? on : 0.0f);
  return nn::Tensor({static_cast<int64_t>(rows.size()), static_cast<int64_t>(rows[0].size())}, cells);
}

// A closed ring of five points, the first repeated at the end. In this order the sum of x0·y1 −
// x1·y0 over the edges is positive, the winding the tests below expect of an outline.
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}; }

}  // namespace

TEST(Debug, QuotedFormsAndLists) {
  EXPECT_EQ(quote("a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
  EXPECT_EQ(quote("/m/ü.txt"), "\"/m/ü.txt\"");
  // Byte 1 is a valid control character and is written as a code point, whereas 0xff cannot occur
  // in UTF-8 and is written as a raw byte.
  EXPECT_EQ(quote(std::string_view("\x01\xff", 2)), "\"\\u{1}\\xff\"");
  EXPECT_EQ(number_list(std::vector<int64_t>{1, 3, 640, 960}), "[1, 3, 640, 960]");
  EXPECT_EQ(number_pair(640, 480), "(640, 480)");
}

// A line is trimmed and empty lines are skipped, but a line made of one space, plain or
// ideographic, remains a token of its own. Leading byte order marks are dropped even when doubled.
TEST(Dictionary, LineRules) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;  // after "blank"
  } cases[] = {
      {"a\r\nb\n\nc", {"a", "b", "c"}},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx\ny\n", {"x", "y"}},
      {" \n\tx\n", {" ", "x"}},
      {"\xE3\x80\x80\n\xE3\x80\x80z\xE3\x80\x80\n", {"\xE3\x80\x80", "z"}},  // ideographic space alone, then trimmed
      {"a\rb\nc\r", {"a\rb", "c"}},  // a lone carriage return stays inside; at the end it is trimmed
      {"q\n\n\n", {"q"}},
  };
  for (const auto& c : cases) {
    auto d = dictionary::RecDictionary::from_text(c.text, "k.txt");
    ASSERT_TRUE(d) << d.error().message;
    // Class 0 is the blank that the dictionary puts in front, so the first line of the text
    // becomes class 1.
    std::vector<std::string> want{"blank"};
    want.insert(want.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(d->tokens(), want) << quote(c.text);
  }
}

TEST(Dictionary, Errors) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"a\nb\na\n", "dictionary file \"k.txt\" contains duplicate entry \"a\" on line 3"},
      {"x\nblank\n", "dictionary file \"k.txt\" contains duplicate entry \"blank\" on line 2"},
      {"a\r\n\r\nb\n a \n", "dictionary file \"k.txt\" contains duplicate entry \"a\" on line 4"},
      {"", "dictionary file \"k.txt\" does not contain any valid entries"},
      {"\n\r\n\n", "dictionary file \"k.txt\" does not contain any valid entries"},
      {"a\n\xC3(\n", "failed to read dictionary file \"k.txt\": stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto d = dictionary::RecDictionary::from_text(c.text, "k.txt");
    ASSERT_FALSE(d) << quote(c.text);
    EXPECT_EQ(d.error().message, c.message);
  }
  auto missing = dictionary::RecDictionary::from_path("/nonexistent/keys.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "failed to read dictionary file \"/nonexistent/keys.txt\": No such file or directory (os error 2)");
  auto file = dictionary::RecDictionary::from_path(temp_file("keys.txt", "a\r\nb\n\nc"));
  ASSERT_TRUE(file);
  // Blank, a, b and c make four classes; the empty line before c uses up no index, so c is class
  // 3.
  EXPECT_EQ(file->size(), 4u);
  EXPECT_EQ(file->token(3), "c");
}

// Confidence is the mean of the winning probabilities at the steps that emit a character. In the
// "aa" row the repeat with 0.6 is left out, giving (0.9 + 0.9) / 2 = 0.9, and "ab" gives (0.9 +
// 0.6) / 2 = 0.75. A tie goes to the lower class, and a text without characters has confidence 1.
TEST(CtcDecoder, RowsAndConfidence) {
  auto dict = letters("a\nb\n");  // blank, a, b
  ctc::CtcGreedyDecoder dec;
  struct Case {
    std::vector<std::vector<float>> rows;
    std::string text;
    float confidence;
  } cases[] = {
      {{{0.1f, 0.7f, 0.2f}}, "a", 0.7f},
      {{{1.0f, 2.0f, 0.0f}}, "a", float(1.0 / (std::exp(-1.0) + 1.0 + std::exp(-2.0)))},
      {{{0.0f, 0.5f, 0.5f}}, "a", 0.5f},
      {{{0, 0.9f, 0.1f}, {0, 0.6f, 0.4f}, {1, 0, 0}, {0.1f, 0.9f, 0}}, "aa", 0.9f},  // repeat collapses; blank splits
      {{{0, 0.9f, 0.1f}, {0, 0.8f, 0.2f}, {0, 0.7f, 0.3f}}, "a", 0.9f},
      {{{0, 0.9f, 0.1f}, {0, 0.4f, 0.6f}}, "ab", 0.75f},
      {{{1, 0, 0}, {1, 0, 0}}, "", 1.0f},
      {{{NAN, NAN, NAN}}, "", 1.0f},  // no maximum: class 0, the blank
      {{{NAN, 0.2f, 0.9f}}, "b", 0.0f},  // raw scores whose sum is not finite
  };
  for (const auto& c : cases) {
    std::vector<float> flat;
    for (const auto& r : c.rows) flat.insert(flat.end(), r.begin(), r.end());
    // The rows become the steps of a single item with three classes, and the valid length covers
    // them all.
    auto out = dec.decode(scores(1, c.rows.size(), 3, flat), std::vector<size_t>{c.rows.size()}, dict);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)[0].text, c.text);
    EXPECT_NEAR((*out)[0].confidence, c.confidence, 1e-5) << c.text;
  }
  // Pins the softmax expectation used in the table to a literal: the row 1, 2, 0 does not sum to
  // 1, so its winner becomes 1 / (0.36788 + 1 + 0.13534) ≈ 0.66524.
  EXPECT_NEAR(float(1.0 / (std::exp(-1.0) + 1.0 + std::exp(-2.0))), 0.66524f, 1e-5);
}

// Covers how valid lengths cut the steps, how a class beyond the dictionary is written, and which
// inputs make decoding fail.
TEST(CtcDecoder, StepsUnknownAndErrors) {
  auto dict = letters("a\n");  // blank, a; class 2 is beyond the list
  ctc::CtcGreedyDecoder dec;
  // Two items, three steps, three classes: item 0 = a, [UNK], a; item 1 = a then nothing.
  auto s = scores(2, 3, 3, {0, 1, 0, 0, 0, 1, 0, 1, 0, /**/ 0, 1, 0, 1, 0, 0, 1, 0, 0});
  // A length of 9 is held to the three steps there are, and a length of 0 yields an empty text
  // even though the item's first step would read "a".
  auto out = dec.decode(s, std::vector<size_t>{9, 0}, dict);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)[0].text, "a[UNK]a");
  EXPECT_EQ((*out)[0].unknown_count, 1u);
  EXPECT_EQ((*out)[0].indices, (std::vector<size_t>{1, 2, 1}));
  EXPECT_EQ((*out)[1].text, "");
  EXPECT_EQ((*out)[1].confidence, 1.0f);
  // Two valid steps leave out the closing "a" of item 0.
  auto two = dec.decode(s, std::vector<size_t>{2, 1}, dict);
  EXPECT_EQ((*two)[0].text, "a[UNK]");

  // Without an unknown token a class beyond the dictionary is an error instead of a placeholder;
  // class 2 is the first such index for a dictionary of two.
  ctc::CtcGreedyDecoder strict{std::nullopt, 0};
  EXPECT_EQ(strict.decode(s, std::vector<size_t>{3, 3}, dict).error().message,
            "decoded index 2 is not present in dictionary (size 2)");
  EXPECT_EQ(dec.decode(scores(0, 3, 3, {}), std::vector<size_t>{}, dict).error().message,
            "ctc decoder received an empty batch");
  // Three classes have indices 0 to 2, so a blank id of 3 is just past the end.
  ctc::CtcGreedyDecoder far{std::string("[UNK]"), 3};
  EXPECT_EQ(far.decode(s, std::vector<size_t>{3, 3}, dict).error().message,
            "blank id 3 is out of range for class dimension size 3");
  EXPECT_EQ(dec.decode(s, std::vector<size_t>{3}, dict).error().message,
            "valid_timesteps length 1 does not match batch size 2");
}

// The longer side is brought down to the limit and smaller pictures are not enlarged; a limit of 0
// switches the reduction off. Sides are rounded and stay at least 1: 1000 × 10 has scale 0.96, so
// the height 9.6 becomes 10, while 20000 × 1 would give 0.048 rows and keeps one.
TEST(DetectionInput, TargetSizes) {
  struct Case {
    uint32_t w, h, limit, rw, rh, pw, ph;
    double scale;
  } cases[] = {
      {1920, 1080, 960, 960, 540, 960, 544, 0.5},  {1000, 10, 960, 960, 10, 960, 32, 0.96},
      {20000, 1, 960, 960, 1, 960, 32, 0.048},     {960, 960, 960, 960, 960, 960, 960, 1.0},
      {961, 100, 960, 960, 100, 960, 128, 960.0 / 961}, {33, 32, 960, 33, 32, 64, 32, 1.0},
      {5000, 3000, 0, 5000, 3000, 5024, 3008, 1.0},
  };
  for (const auto& c : cases) {
    auto t = preprocessing::det_target_size(c.w, c.h, c.limit);
    EXPECT_EQ(t.width, c.rw) << c.w << "x" << c.h;
    EXPECT_EQ(t.height, c.rh) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(t.scale, c.scale);
    // Padding goes up to the next multiple of 32, so 540 becomes 544 and 100 becomes 128, while
    // 960 is left alone.
    EXPECT_EQ(preprocessing::pad_to_32(t.width), c.pw);
    EXPECT_EQ(preprocessing::pad_to_32(t.height), c.ph);
  }
}

// The tensor holds whole colour planes one after another, with values divided by 255. A width of
// 33 needs no reduction but is padded to 64, and the padding is zero.
TEST(DetectionInput, TensorLayoutAndPadding) {
  imaging::Image img(33, 32, 3, 0);
  img.at(0, 0)[0] = 255;  // red top-left
  img.at(32, 31)[2] = 51;  // blue bottom-right
  preprocessing::DetPreProcessor pre;
  auto in = pre.process(img);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->tensor.shape(), (std::vector<int64_t>{1, 3, 32, 64}));
  EXPECT_EQ(in->scale, 1.0);
  // Index into the planes of this one picture: 32 rows of 64 columns per channel, padding
  // included.
  auto at = [&](int c, int y, int x) { return in->tensor.data()[(size_t(c) * 32 + y) * 64 + x]; };
  EXPECT_EQ(at(0, 0, 0), 1.0f);
  // The blue value 51 / 255 = 0.2 sits in the last picture column, directly before the padding.
  EXPECT_FLOAT_EQ(at(2, 31, 32), 0.2f);
  for (int x = 33; x < 64; ++x) EXPECT_EQ(at(1, 5, x), 0.0f);
  EXPECT_EQ(pre.process(imaging::Image(0, 5, 3)).error().message, "input image dimensions must be positive");

  // A single-channel picture still yields three planes. It is halved to 960 × 540, so rows 540 to
  // 543 are padding.
  auto big = pre.process(imaging::Image(1920, 1080, 1, 200));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->tensor.shape(), (std::vector<int64_t>{1, 3, 544, 960}));
  EXPECT_EQ(big->scale, 0.5);
  EXPECT_FLOAT_EQ(big->tensor.data()[0], 200.0f / 255.0f);
  EXPECT_EQ(big->tensor.data()[size_t(543) * 960], 0.0f);  // padding row
}

// Crops are scaled to 48 rows and their width follows the aspect ratio, rounded and held between 1
// and 4096. A crop of 21 × 20 gives 50.4, so 50; 1 × 100 gives 0.48, raised to 1; 3000 × 10 gives
// 14400, cut to 4096.
TEST(RecognitionInput, WidthsFillAndBounds) {
  preprocessing::RecPreProcessor pre;
  struct Case {
    uint32_t w, h, tw;
  } widths[] = {{100, 20, 240}, {400, 20, 960}, {1, 100, 1}, {10, 10, 48}, {3000, 10, 4096}, {21, 20, 50}};
  for (const auto& c : widths) EXPECT_EQ(pre.target_width(c.w, c.h), c.tw) << c.w << "x" << c.h;

  imaging::Image img(640, 480, 3, 255);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 10; ++x) std::fill_n(img.at(x, y + 100), 3, 0);  // black 10 × 10 at (0, 100)
  // The first region is exactly the black square and the second is wholly white, so any mixing of
  // items or wrong fill colour shows in the values below.
  auto batch = pre.process(img, {TextRegion{0, 100, 10, 10}, TextRegion{0, 0, 100, 20}});
  ASSERT_TRUE(batch);
  // The widest crop is 240, but a batch is at least 320 columns wide.
  EXPECT_EQ(batch->batch_width, 320u);
  EXPECT_EQ(batch->widths, (std::vector<uint32_t>{48, 240}));
  // Index by item, channel, row and column for items of three planes of 48 × 320.
  auto at = [&](size_t i, int c, int y, int x) { return batch->tensor.data()[((i * 3 + c) * 48 + y) * 320 + x]; };
  // Pixel values are mapped to the range −1 to 1, so black is −1 and white is 1.
  EXPECT_EQ(at(0, 0, 20, 20), -1.0f);   // black
  EXPECT_EQ(at(1, 1, 20, 20), 1.0f);    // white
  EXPECT_EQ(at(0, 2, 47, 48), -1.0f);   // right of the crop, its own black ground
  EXPECT_EQ(at(1, 0, 0, 300), 1.0f);    // right of a crop on white ground

  // Here the 960 columns of the first crop set the batch width, and the square crop is padded to
  // match.
  auto wide = pre.process(img, {TextRegion{0, 0, 400, 20}, TextRegion{0, 0, 10, 10}});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->batch_width, 960u);
  EXPECT_EQ(wide->tensor.shape(), (std::vector<int64_t>{2, 3, 48, 960}));
  auto odd = pre.process(img, {TextRegion{0, 0, 301, 20}});  // 722.4 → 722 → batch 768
  EXPECT_EQ(odd->batch_width, 768u);
  EXPECT_EQ(odd->widths, (std::vector<uint32_t>{722}));

  // The message carries the index of the offending region. In the last case y + h wraps round to
  // 16 in 32 bits, which would pass as inside the 480 rows, so the bounds check must not add in
  // that width.
  struct Bad {
    std::vector<TextRegion> regions;
    std::string message;
  } bad[] = {
      {{}, "at least one text region is required for recognition"},
      {{TextRegion{0, 0, 5, 5}, TextRegion{1, 1, 0, 3}}, "text region at index 1 has zero area"},
      {{TextRegion{630, 0, 20, 10}}, "text region at index 0 (x=630, y=0, w=20, h=10) exceeds image bounds (640, 480)"},
      {{TextRegion{0, 0xFFFFFFF0u, 5, 0x20}}, "text region at index 0 (x=0, y=4294967280, w=5, h=32) exceeds image bounds (640, 480)"},
  };
  for (const auto& b : bad) EXPECT_EQ(pre.process(img, b.regions).error().message, b.message);
  EXPECT_EQ(pre.process(imaging::Image(0, 0, 3), {TextRegion{0, 0, 1, 1}}).error().message,
            "input image dimensions must be positive");
  // Both the configuration and the picture are unusable here; the message shows that the
  // configuration is checked first.
  preprocessing::RecPreProcessor zero;
  zero.rec_height = 0;
  EXPECT_EQ(zero.process(imaging::Image(0, 0, 3), {TextRegion{0, 0, 1, 1}}).error().message,
            "recognition preprocessor configuration is invalid");
}

TEST(RecognitionInput, BatchesOfOneWidthShortestFirst) {
  preprocessing::RecPreProcessor pre;
  // Batch widths start at 320 and rise in steps of 64, so one column past a step moves to the
  // next: 321 gives 384 and 641 gives 704.
  const std::pair<uint32_t, uint32_t> widths[] = {{0, 320}, {320, 320}, {321, 384}, {640, 640}, {641, 704}, {2300, 2304}};
  for (auto [widest, want] : widths) EXPECT_EQ(pre.batch_width(widest), want) << widest;

  // Crops of one padded width share a batch of at most two; the rest start batches of their own.
  const std::vector<uint32_t> crops = {100, 640, 300, 330, 50, 630, 400, 10, 20, 30};
  // The inner numbers are positions in the crop list, not widths. Sorted by width, the six crops
  // up to 300 pad to 320 and fill three pairs. Crops 3 and 6 pad to 384 and 448 and stay alone,
  // and 630 and 640 share 640.
  EXPECT_EQ(preprocessing::plan_batches(pre, crops, 2),
            (std::vector<std::vector<size_t>>{{7, 8}, {9, 4}, {0, 2}, {3}, {6}, {5, 1}}));
  // A larger limit joins the six narrow crops, but crops of different padded widths are still kept
  // apart even though there is room.
  EXPECT_EQ(preprocessing::plan_batches(pre, crops, 8),
            (std::vector<std::vector<size_t>>{{7, 8, 9, 4, 0, 2}, {3}, {6}, {5, 1}}));
  EXPECT_TRUE(preprocessing::plan_batches(pre, {}, 8).empty());
}

TEST(RecognitionInput, TiltedRegionsCutUpright) {
  // A dark bar 200 × 8 turned by 5° on a white picture: cut along its rectangle every pixel of
  // the crop's middle row is dark, while the middle row of the bar's box runs off the bar.
  imaging::Image page(300, 100, 3, 255);
  const double a = 5.0 * M_PI / 180.0;
  // Turns bar coordinates by the angle and rounds to whole pixels. Rows count downwards, so the
  // right end of the bar lies lower.
  auto at = [&](double u, double v) {  // bar coordinates about the centre (150, 50)
    return imaging::PointI{static_cast<int32_t>(std::lround(150 + u * std::cos(a) - v * std::sin(a))),
                           static_cast<int32_t>(std::lround(50 + u * std::sin(a) + v * std::cos(a)))};
  };
  for (auto p : imaging::points_in_polygon({at(-100, -4), at(100, -4), at(100, 4), at(-100, 4)}))
    std::fill_n(page.at(p.x, p.y), 3, 0);
  Polygon bar{{}, {}};
  // The outline leaves two pixels around the bar, which makes it 204 × 12, and repeats its first
  // corner to close the ring.
  for (auto [u, v] : {std::pair{-102.0, -6.0}, {102.0, -6.0}, {102.0, 6.0}, {-102.0, 6.0}, {-102.0, -6.0}}) {
    auto p = at(u, v);
    bar.exterior.push_back({double(p.x), double(p.y)});
  }
  const auto region = engine::polygon_to_line_region(bar, page.width, page.height);
  ASSERT_TRUE(region.tilted);
  EXPECT_EQ(region.box, engine::polygon_to_text_region(bar, page.width, page.height));
  // The corners were rounded to whole pixels, so the measured sides may differ slightly from 204
  // and 12.
  EXPECT_NEAR(region.tilted->width, 204.0, 2.0);
  EXPECT_NEAR(region.tilted->height, 12.0, 2.0);

  preprocessing::RecPreProcessor pre;
  // The second region has the same box but no tilted rectangle, so it is cut straight and serves
  // as the comparison.
  auto crops = pre.cut(page, {region, {region.box, std::nullopt}});
  ASSERT_TRUE(crops);
  ASSERT_EQ(crops->size(), 2u);
  const imaging::Image& upright = (*crops)[0];
  EXPECT_EQ(upright.height, 48u);
  // The expected width is 48 · 204 / 12 = 816. The tolerance is wide because one pixel in the
  // measured height matters: with 13 rows the width would be about 753.
  EXPECT_NEAR(upright.width, 48.0 * 204 / 12, 80.0);
  // Returns the highest first-channel value in the middle row over columns [from, to). A low
  // result therefore means that every pixel looked at is dark, while a high one needs just one
  // light pixel.
  auto darkest_of_middle_row = [](const imaging::Image& c, uint32_t from, uint32_t to) {
    int lightest = 0;
    for (uint32_t x = from; x < to; ++x) lightest = std::max<int>(lightest, c.at(x, c.height / 2)[0]);
    return lightest;
  };
  // The two-pixel margin grows fourfold to about 8 columns when 12 rows become 48, so ten columns
  // are skipped at either end.
  EXPECT_LT(darkest_of_middle_row(upright, 10, upright.width - 10), 60);
  const imaging::Image& boxed = (*crops)[1];
  // At its left end the bar's centre is about 100 · sin 5° ≈ 8.7 rows above the middle, more than
  // its half height of 4, so the middle row is white there.
  EXPECT_GT(darkest_of_middle_row(boxed, 0, 10), 200);  // the bar's end lies above or below

  // Turned so far that it stands taller than wide, the rectangle is read turned a quarter.
  Polygon column{rect(140, 10, 150, 90), {}};
  // Shears the 10 × 80 column by 4 pixels to either side of row 50, enough for it to count as
  // tilted.
  for (auto& p : column.exterior) p = {p.x + (p.y - 50) * 0.1, p.y};
  const auto standing = engine::polygon_to_line_region(column, page.width, page.height);
  ASSERT_TRUE(standing.tilted);
  auto turned = pre.cut(page, {standing});
  ASSERT_TRUE(turned);
  // The rectangle is about eight times as long as it is thick; without the quarter turn the crop
  // would be narrower than high.
  EXPECT_GT((*turned)[0].width, 4 * (*turned)[0].height);

  // Upright boxes and a short box turned by a degree (less than a pixel of drift) stay boxes.
  EXPECT_FALSE(engine::polygon_to_line_region(Polygon{rect(10, 10, 60, 30), {}}, 300, 100).tilted);
  Polygon word{rect(10, 10, 40, 20), {}};
  // Over the 30 columns of the word the drift is 30 · tan 1° ≈ 0.52 pixels.
  for (auto& p : word.exterior) p.y += (p.x - 10) * std::tan(M_PI / 180.0);
  EXPECT_FALSE(engine::polygon_to_line_region(word, 300, 100).tilted);
}

// The steps are shared out in proportion to the crop's part of the batch width: 40 · 240 / 320 =
// 30 and 120 · 48 / 960 = 6. A crop one column wide still gets one step, and a batch width of 0
// gives the full count instead of dividing by it.
TEST(RecognitionOutput, ValidTimesteps) {
  EXPECT_EQ(recognition::valid_timesteps(40, 320, {240, 1, 320}), (std::vector<size_t>{30, 1, 40}));
  EXPECT_EQ(recognition::valid_timesteps(120, 960, {960, 48}), (std::vector<size_t>{120, 6}));
  EXPECT_EQ(recognition::valid_timesteps(40, 0, {240}), (std::vector<size_t>{40}));
}

// Follows a map through thresholding, border tracing and the filters on point count and area.
TEST(DetectionPostprocess, BinarisationAndFilters) {
  postprocessing::DetPostProcessor post;
  EXPECT_EQ(post.process_probability_map(nn::Tensor({0, 5})).error().message,
            "probability map must contain at least one element");
  EXPECT_TRUE(post.process_probability_map(map_from({"######", "######"}, 0.29f))->empty());
  // Exactly the threshold counts; above 1 acts as 1; NaN is background.
  auto m = map_from({".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}, 0.3f);
  // Cell 7 is the first of the second row and touches the block, so the clamped value joins it and
  // the count remains one contour.
  m.data()[7] = 7.0f;
  ASSERT_EQ(post.process_probability_map(m)->size(), 1u);
  for (float& v : m.values()) v = v > 0 ? NAN : v;
  EXPECT_TRUE(post.process_probability_map(m)->empty());
  postprocessing::DetPostProcessor strict{1.5f, 10.0f};
  auto ones = map_from({"....", ".##.", ".##.", "...."}, 1.0f);
  // Cell 5 is the top left of the 2 × 2 block. The threshold of 1.5 is itself held to 1, so 0.99
  // falls out and three pixels remain.
  ones.data()[5] = 0.99f;  // below the threshold once it is clamped to 1
  // The triangle through three pixel centres has an area of 0.5, which the minimum of 10 would
  // reject before its points could be counted.
  strict.det_min_area = 0;
  ASSERT_EQ(strict.process_probability_map(ones)->size(), 1u);
  EXPECT_EQ(strict.process_probability_map(ones)->front().size(), 3u);

  // A single pixel has fewer than 3 points; a traced area of 9.5 is under 10.
  EXPECT_TRUE(post.process_probability_map(map_from({"...", ".#.", "..."}))->empty());
  // Borders run through pixel centres, so 6 × 3 pixels enclose 5 × 2 = 10, and the missing corner
  // takes away half a unit.
  auto area95 = map_from({"######", "######", "#####."});  // border polygon area 9.5
  postprocessing::DetPostProcessor loose{0.3f, 0.0f};
  auto all = loose.process_probability_map(area95);
  ASSERT_EQ(all->size(), 1u);
  // The shoelace sum is twice the signed area, hence the absolute value and the halving.
  EXPECT_DOUBLE_EQ(std::fabs(postprocessing::shoelace(all->front())) / 2, 9.5);
  EXPECT_TRUE(post.process_probability_map(area95)->empty());

  // A ring gives its outer border and its hole border, and both pass the filters.
  auto ring = map_from({"..........", ".########.", ".#......#.", ".#......#.", ".#......#.", ".#......#.",
                        ".########.", ".........."});
  EXPECT_EQ(post.process_probability_map(ring)->size(), 2u);
}

// Grows a known block outwards and checks the distance, the extent, the rounded corners and the
// area filter.
TEST(Unclipping, GrowDistanceAndShape) {
  postprocessing::DetPostProcessor post;
  std::vector<std::string> rows(8, std::string(16, '.'));
  // Through its pixel centres the block spans columns 3 to 12 and rows 2 to 5: 9 × 3, with area 27
  // and perimeter 24, the numbers behind the expectations below.
  for (int y = 2; y < 6; ++y) rows[y].replace(3, 10, std::string(10, '#'));  // 10 × 4 block at (3, 2)
  auto contours = post.process_probability_map(map_from(rows));
  ASSERT_EQ(contours->size(), 1u);
  auto polygon = postprocessing::contour_to_polygon(contours->front());
  ASSERT_TRUE(polygon);
  EXPECT_GT(postprocessing::shoelace(polygon->exterior), 0);
  EXPECT_EQ(polygon->exterior.front(), polygon->exterior.back());
  postprocessing::DetPolygonUnclipper unclip;
  EXPECT_DOUBLE_EQ(unclip.unclip_distance(*polygon), 1.6875);  // 1.5 · 27 / 24
  auto grown = unclip.unclip_polygon(*polygon);
  ASSERT_EQ(grown.size(), 1u);
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (auto p : grown[0].exterior) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  EXPECT_NEAR(x0, 3 - 1.6875, 1e-3);
  EXPECT_NEAR(x1, 12 + 1.6875, 1e-3);
  EXPECT_NEAR(y0, 2 - 1.6875, 1e-3);
  EXPECT_NEAR(y1, 5 + 1.6875, 1e-3);
  EXPECT_EQ(grown[0].exterior.front(), grown[0].exterior.back());
  // Each quarter-circle corner is drawn in steps of 0.1 rad: round(π/2 / 0.1) = 16 steps.
  EXPECT_NEAR(double(grown[0].exterior.size() - 1), 4 * 17, 4);
  // dx and dy measure how far a point lies outside the block's columns and rows and are 0 within
  // them, so one formula covers both the straight sides and the corner arcs.
  for (auto p : grown[0].exterior) {
    double dx = std::max({3 - p.x, 0.0, p.x - 12}), dy = std::max({2 - p.y, 0.0, p.y - 5});
    EXPECT_NEAR(std::hypot(dx, dy), 1.6875, 2e-3);
  }

  // Ratio 0 passes polygons unchanged, and the area filter still applies.
  postprocessing::DetPolygonUnclipper none{2, 0.1f, 0.0f, 25.0f};
  EXPECT_EQ(none.unclip_polygon(*polygon)[0].exterior, polygon->exterior);
  EXPECT_EQ(none.unclip_contours(*contours).size(), 1u);  // area 27
  // The same polygon of area 27 now falls short of the minimum of 28.
  postprocessing::DetPolygonUnclipper high{2, 0.1f, 0.0f, 28.0f};
  EXPECT_TRUE(high.unclip_contours(*contours).empty());
  EXPECT_EQ(unclip.unclip_contours(*contours).size(), 1u);

  // The outline grows, holes keep theirs.
  Polygon holed{rect(0, 0, 20, 20), {postprocessing::linestring_to_points(rect(5, 5, 15, 15), false)}};
  auto out = unclip.unclip_polygon(holed);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].holes.size(), 1u);
  // The 10 × 10 hole still has area 100, so it was neither shrunk nor grown with the outline.
  EXPECT_NEAR(std::fabs(postprocessing::shoelace(out[0].holes[0])) / 2, 100.0, 1e-6);
}

// Outlines get a positive shoelace sum and holes a negative one, whatever the order of the input,
// here a ring whose own sum is negative.
TEST(RingOperations, OrientationAndClosing) {
  Ring cw = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  auto outer = postprocessing::linestring_to_points(cw, true);
  EXPECT_GT(postprocessing::shoelace(outer), 0);
  EXPECT_EQ(outer.front(), outer.back());
  EXPECT_LT(postprocessing::shoelace(postprocessing::linestring_to_points(cw, false)), 0);
  // A single point is returned as it is, without a second copy to close it.
  EXPECT_EQ(postprocessing::linestring_to_points({{2, 3}}, true), (Ring{{2, 3}}));
  EXPECT_EQ(postprocessing::points_to_coords({{0, 0}, {1, 0}}), (Ring{{0, 0}, {1, 0}, {0, 0}}));
  // No points, or just two, enclose no area and give no polygon.
  EXPECT_FALSE(postprocessing::shape_to_polygon({}));
  EXPECT_FALSE(postprocessing::contour_to_polygon(Contour{{0, 0}, {1, 1}}));
}

// Coordinates are divided by the scale, held to the picture and then rounded to two decimals,
// halves going up: 7.125 becomes 7.13.
TEST(Scaling, RoundingAndClamping) {
  postprocessing::DetPolygonScaler scaler;
  Polygon p{{{7.125, 12.3449}, {-3, 1}, {30, 5}, {7.125, 12.3449}}, {}};
  auto out = scaler.scale_polygons({p}, 20, 10, 1.0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(out[0].exterior[0].x, 7.13);
  EXPECT_DOUBLE_EQ(out[0].exterior[0].y, 10.0);  // 12.3449 clamped to the height first
  EXPECT_DOUBLE_EQ(out[0].exterior[1].x, 0.0);
  EXPECT_DOUBLE_EQ(out[0].exterior[2].x, 20.0);
  // With clamping off, coordinates may leave the picture; halving the scale doubles them, so 7.125
  // becomes 14.25.
  postprocessing::DetPolygonScaler free{2, false};
  auto unclamped = free.scale_polygons({p}, 20, 10, 0.5);
  EXPECT_DOUBLE_EQ(unclamped[0].exterior[0].x, 14.25);
  EXPECT_DOUBLE_EQ(unclamped[0].exterior[0].y, 24.69);  // 24.6898
  auto plain = free.scale_polygons({Polygon{{{7.125, 12.3449}}, {}}}, 20, 10, 1.0);
  EXPECT_DOUBLE_EQ(plain[0].exterior[0].x, 7.13);
  EXPECT_DOUBLE_EQ(plain[0].exterior[0].y, 12.34);
  // A scale of 0 cannot be divided by, so the points come back without clamping or rounding, −3
  // and 30 included.
  EXPECT_EQ(scaler.scale_polygons({p}, 20, 10, 0.0)[0].exterior, p.exterior);  // no scale: unchanged
}

// Left and top edges round down, right and bottom edges round up: 1.5 to 10.1 becomes 1 to 11, a
// width of 10. A box has at least one pixel and lies inside the picture. In the last case the
// right edge exceeds the 32-bit range and is held to 4294967295, leaving 5 columns.
TEST(TextRegions, BoxesInsideThePicture) {
  struct Case {
    Ring ring;
    uint32_t w, h;
    TextRegion want;
  } cases[] = {
      {rect(1.5, 2.2, 10.1, 7.9), 100, 50, {1, 2, 10, 6}},
      {rect(0, 0, 20, 10), 20, 10, {0, 0, 20, 10}},          // ends exactly at the edges
      {rect(25, 3, 30, 4), 20, 10, {19, 3, 1, 1}},           // entirely right of the picture
      {rect(5, 5, 5, 5), 20, 10, {5, 5, 1, 1}},              // a point
      {{}, 20, 10, {19, 9, 1, 1}},                           // empty ring
      {rect(-4, -2, 3, 3), 0, 0, {0, 0, 1, 1}},              // zero-size picture counts as 1 × 1
      {rect(4294967290.0, 0, 4294967300.0, 1), 4294967295u, 10, {4294967290u, 0, 5, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::polygon_to_text_region(Polygon{c.ring, {}}, c.w, c.h), c.want)
        << c.want.x << "," << c.want.y << "," << c.want.width << "," << c.want.height;
  }
}
