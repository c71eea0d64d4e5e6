/*
 * Checks the image module by building small pictures in memory and comparing what comes back pixel
 * by pixel or by exact error text. OpenCV encodes the PNG, JPEG, BMP, WebP and TIFF samples, and
 * giflib writes the GIFs through a callback that gathers bytes in a vector. Those bytes go
 * straight to the sniffing and memory decoding calls, or through a temporary file when the
 * extension matters. Conversions, crops, warps and border colours are compared with values worked
 * out by hand. The resize is compared with a slow Lanczos3 reference built here from a kernel,
 * per-axis weights and a full two-dimensional sum.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>

#include "imaging/imaging.hpp"
#include "../util/test_support.hpp"

namespace fs = std::filesystem;
using imaging::Format;
using imaging::Image;

namespace {

// The check inside is non-fatal, so when encoding fails the test is marked failed but still goes
// on with whatever `out` holds.
std::vector<uint8_t> encode(const cv::Mat& m, const std::string& ext, std::vector<int> params = {}) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(cv::imencode(ext, m, out, params));
  return out;
}

// A 3 × 2 BGR picture with distinct pixels: red, green, blue / white, black, grey.
cv::Mat sample_bgr() {
  cv::Mat m(2, 3, CV_8UC3);
  m.at<cv::Vec3b>(0, 0) = {0, 0, 255};
  m.at<cv::Vec3b>(0, 1) = {0, 255, 0};
  m.at<cv::Vec3b>(0, 2) = {255, 0, 0};
  m.at<cv::Vec3b>(1, 0) = {255, 255, 255};
  m.at<cv::Vec3b>(1, 1) = {0, 0, 0};
  m.at<cv::Vec3b>(1, 2) = {128, 128, 128};
  return m;
}

// giflib keeps only a pointer to this, as its user data, so the sink must outlive the GIF handle,
// including the close call, which still writes the trailer.
struct GifSink {
  std::vector<uint8_t> bytes;
};
// giflib takes a return value other than `len` as a failed write, so the full length is reported
// after appending.
int gif_write(GifFileType* g, const GifByteType* data, int len) {
  auto* sink = static_cast<GifSink*>(g->UserData);
  sink->bytes.insert(sink->bytes.end(), data, data + len);
  return len;
}

// A 4 × 3 GIF whose 2 × 2 frame sits at (1, 1); palette 0 black, 1 red; index 2 is transparent.
std::vector<uint8_t> make_gif() {
  GifSink sink;
  int err = 0;
  GifFileType* g = EGifOpen(&sink, gif_write, &err);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(g, 4, 3, 2, 0, map);
  // The control block applies to the image that follows it in the stream, so its extension has to
  // be written before the image descriptor. Without it, index 2 would decode as opaque blue.
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 2;
  GifByteType ext[4];
  size_t len = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
  EGifPutImageDesc(g, 1, 1, 2, 2, false, nullptr);
  // On the screen these rows land as red (1, 1), black (2, 1), then transparent (1, 2), red (2,
  // 2).
  GifPixelType row0[2] = {1, 0}, row1[2] = {2, 1};
  EGifPutLine(g, row0, 2);
  EGifPutLine(g, row1, 2);
  // The bytes are complete only after the close. The colour map is freed separately because giflib
  // works on its own copy of it.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return sink.bytes;
}

// A GIF with a `sw` × `sh` screen and an `fw` × `fh` frame at (0, 0) whose pixel (x, y) has
// palette index (x + 2y) % 4, rows written in interlaced order when asked.
std::vector<uint8_t> make_frame_gif(int sw, int sh, int fw, int fh, bool interlace) {
  GifSink sink;
  int err = 0;
  GifFileType* g = EGifOpen(&sink, gif_write, &err);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(g, sw, sh, 2, 0, map);
  EGifPutImageDesc(g, 0, 0, fw, fh, interlace, nullptr);
  std::vector<GifPixelType> row(static_cast<size_t>(fw));
  // The pattern follows the picture row `y`, not the order of writing, so both row orders describe
  // the same picture.
  auto put = [&](int y) {
    for (int x = 0; x < fw; ++x) row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + 2 * y) % 4);
    EGifPutLine(g, row.data(), fw);
  };
  if (interlace) {
    // The four GIF interlace passes. For a height of 10 the rows are written as 0, 8, then 4, then
    // 2, 6, then 1, 3, 5, 7, 9.
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < fh; y += step[pass]) put(y);
  } else {
    for (int y = 0; y < fh; ++y) put(y);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return sink.bytes;
}

fs::path write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
  // One directory serves every call, so writing the same name twice replaces the earlier file.
  static const testing_support::TempDir dir;  // removed when the tests end
  fs::path p = dir.path() / name;
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before its path is handed out.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  return p;
}

// Direct two-dimensional Lanczos3 in double precision, the definition the resize must meet.
double kernel(double t) {
  t = std::fabs(t);
  // The formula below would be 0/0 at the centre; its limit there is 1.
  if (t < 1e-12) return 1.0;
  if (t >= 3.0) return 0.0;
  double pt = std::numbers::pi * t;
  // This is sinc(t) · sinc(t/3) with both denominators gathered: pt · (pt/3) in the divisor gives
  // the leading 3.
  return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}
std::vector<std::pair<int, double>> weights(int src, int dst, int o) {
  double ratio = double(src) / dst, scale = std::max(1.0, ratio), support = 3 * scale;
  double center = (o + 0.5) * ratio, sum = 0;
  std::vector<std::pair<int, double>> w;
  for (int i = std::max(0, int(std::floor(center - support))); i < std::min(src, int(std::ceil(center + support))); ++i) {
    w.push_back({i, kernel((i + 0.5 - center) / scale)});
    sum += w.back().second;
  }
  // Pixels beyond the edges are left out rather than repeated, so the remaining weights are
  // rescaled to sum to 1. Otherwise a flat picture would darken or brighten near its border.
  for (auto& [i, v] : w) v /= sum;
  return w;
}
// Sums over both axes at once and rounds a single time at the end, so no intermediate rounding
// enters the reference. The cost, the product of both supports for each output value, suits only
// tiny pictures.
Image reference_resize(const Image& img, uint32_t dw, uint32_t dh) {
  Image out(dw, dh, img.channels);
  for (uint32_t y = 0; y < dh; ++y) {
    auto wy = weights(int(img.height), int(dh), int(y));
    for (uint32_t x = 0; x < dw; ++x) {
      auto wx = weights(int(img.width), int(dw), int(x));
      for (uint32_t c = 0; c < img.channels; ++c) {
        double acc = 0;
        for (auto [j, vy] : wy)
          for (auto [i, vx] : wx) acc += vy * vx * img.at(uint32_t(i), uint32_t(j))[c];
        // The kernel has negative lobes, so a sum can fall outside 0 to 255 and must be clamped
        // before the narrowing cast.
        out.at(x, y)[c] = uint8_t(std::clamp(std::round(acc), 0.0, 255.0));
      }
    }
  }
  return out;
}

}  // namespace

// Only the last extension counts, in any letter case: "a.png.txt" is no picture, and neither is
// the bare name "png". Sniffing looks at the bytes alone and gives no format for empty input.
TEST(ImagingFormat, ExtensionsAndSignatures) {
  struct Case {
    const char* name;
    std::optional<Format> format;
  } cases[] = {{"a.png", Format::Png},   {"a.PNG", Format::Png},   {"a.jpg", Format::Jpeg},
               {"a.JPEG", Format::Jpeg}, {"a.bmp", Format::Bmp},   {"a.webp", Format::WebP},
               {"a.gif", Format::Gif},   {"a.tif", Format::Tiff},  {"a.tiff", Format::Tiff},
               {"a.pdf", std::nullopt},  {"png", std::nullopt},    {"a.png.txt", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(imaging::format_from_extension(c.name), c.format) << c.name;

  cv::Mat m = sample_bgr();
  EXPECT_EQ(imaging::sniff_format(encode(m, ".png")), Format::Png);
  EXPECT_EQ(imaging::sniff_format(encode(m, ".jpg")), Format::Jpeg);
  EXPECT_EQ(imaging::sniff_format(encode(m, ".bmp")), Format::Bmp);
  EXPECT_EQ(imaging::sniff_format(encode(m, ".webp")), Format::WebP);
  EXPECT_EQ(imaging::sniff_format(encode(m, ".tiff")), Format::Tiff);
  EXPECT_EQ(imaging::sniff_format(make_gif()), Format::Gif);
  EXPECT_EQ(imaging::sniff_format(std::vector<uint8_t>{'%', 'P', 'D', 'F'}), std::nullopt);
  EXPECT_EQ(imaging::sniff_format(std::vector<uint8_t>{}), std::nullopt);
}

TEST(ImagingDecode, LosslessFormatsKeepPixelsInRgbOrder) {
  cv::Mat m = sample_bgr();
  const uint8_t expected[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  for (const char* ext : {".png", ".bmp", ".tiff", ".webp"}) {
    std::vector<int> params;
    // OpenCV switches WebP to lossless for a quality above 100; a lossy file would fail the exact
    // comparison below.
    if (std::string(ext) == ".webp") params = {cv::IMWRITE_WEBP_QUALITY, 101};  // lossless
    auto img = imaging::decode_memory(encode(m, ext, params));
    ASSERT_TRUE(img) << ext << ": " << img.error();
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 2u);
    // Comparing after the conversion keeps the test independent of how many channels each decoder
    // returns.
    auto rgb = imaging::to_rgb8(*img);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(expected), std::end(expected)), rgb.data) << ext;
  }
}

TEST(ImagingDecode, JpegGreySixteenBitAndAlpha) {
  cv::Mat flat(8, 8, CV_8UC3, cv::Scalar(40, 80, 200));
  auto jpg = imaging::decode_memory(encode(flat, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 100}));
  ASSERT_TRUE(jpg);
  // The scalar above is in BGR order, so red is 200 and must come out as channel 0. The tolerance
  // is there because JPEG loses precision even at quality 100.
  EXPECT_NEAR(jpg->at(4, 4)[0], 200, 3);
  EXPECT_NEAR(jpg->at(4, 4)[2], 40, 3);

  cv::Mat grey16(2, 2, CV_16UC1, cv::Scalar(65535));
  // 25700 is 0x6464, so dividing by 257 and taking the high byte both give 100, and the test
  // accepts either way of reducing 16 bits to 8.
  grey16.at<uint16_t>(0, 1) = 257 * 100;
  auto g = imaging::decode_memory(encode(grey16, ".png"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->channels, 1u);
  EXPECT_EQ(g->data, (std::vector<uint8_t>{255, 100, 255, 255}));

  cv::Mat bgra(1, 1, CV_8UC4, cv::Scalar(10, 20, 30, 40));
  auto a = imaging::decode_memory(encode(bgra, ".png"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->channels, 4u);
  // Blue and red change places while alpha stays last, and the colours are not multiplied by it.
  EXPECT_EQ(a->data, (std::vector<uint8_t>{30, 20, 10, 40}));
}

TEST(ImagingDecode, GifFirstFrameOnItsScreen) {
  auto img = imaging::decode_memory(make_gif());
  ASSERT_TRUE(img) << img.error();
  ASSERT_EQ(img->width, 4u);
  ASSERT_EQ(img->height, 3u);
  ASSERT_EQ(img->channels, 4u);
  auto px = [&](uint32_t x, uint32_t y) { return std::vector<uint8_t>(img->at(x, y), img->at(x, y) + 4); };
  EXPECT_EQ(px(0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));      // outside the frame
  EXPECT_EQ(px(1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));  // red
  EXPECT_EQ(px(2, 1), (std::vector<uint8_t>{0, 0, 0, 255}));    // black
  EXPECT_EQ(px(1, 2), (std::vector<uint8_t>{0, 0, 0, 0}));      // transparent index
  EXPECT_EQ(px(2, 2), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// Only the part of a frame on the screen is kept, whatever the frame's own size; a large frame
// whose data stops early is a clear error.
TEST(ImagingDecode, GifFrameLargerThanItsScreenIsClipped) {
  const uint8_t palette[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  for (bool interlace : {false, true}) {
    // Row 1 tests the interlaced case hardest: it opens the fourth pass, after 250 + 250 + 500 =
    // 1000 other rows, so a decoder that stopped after two stored rows would miss it.
    auto bytes = make_frame_gif(3, 2, 3000, 2000, interlace);
    auto img = imaging::decode_memory(bytes);
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, 3u);
    ASSERT_EQ(img->height, 2u);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 3; ++x) {
        // Pixel (2, 1), for instance, has index (2 + 2) % 4 = 0, black. No transparent index is
        // declared in these files, so alpha is 255 throughout.
        const uint8_t* c = palette[(x + 2 * y) % 4];
        EXPECT_EQ(std::vector<uint8_t>(img->at(x, y), img->at(x, y) + 4),
                  (std::vector<uint8_t>{c[0], c[1], c[2], 255}))
            << x << "," << y << (interlace ? " interlaced" : "");
      }
    // Without interlacing the two visible rows lie well before the cut, yet the file must still be
    // refused: damage in the clipped part counts too.
    bytes.resize(bytes.size() / 2);
    auto cut = imaging::decode_memory(bytes);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "the GIF data is corrupt or truncated");
  }
}

TEST(ImagingDecode, FilesByExtensionWithSignatureChecked) {
  auto png = encode(sample_bgr(), ".png");
  auto ok = imaging::decode_file(write_temp("ok.PNG", png));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->width, 3u);
  auto gif = imaging::decode_file(write_temp("ok.gif", make_gif()));
  ASSERT_TRUE(gif) << gif.error();

  // The extension picks the decoder and the content must agree with it, so valid PNG bytes do not
  // rescue a wrong or absent extension. The temporary directory usually has no extension either,
  // yet the expected message is the one about a directory.
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {fs::temp_directory_path() / "surely" / "missing.png", "No such file or directory (os error 2)"},
      {write_temp("png-inside.jpg", png), "the data is not a valid JPEG image"},
      {write_temp("picture.xcf", png), "unsupported image format: file extension \".xcf\""},
      {write_temp("noext", png), "unsupported image format: the file name has no extension"},
      {fs::temp_directory_path(), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto r = imaging::decode_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

TEST(ImagingDecode, MalformedAndOversizedDataRefused) {
  auto png = encode(sample_bgr(), ".png");
  // The signature takes 8 bytes and the header chunk 25, so 40 bytes keep the announced size
  // intact and stop 7 bytes into the next chunk.
  std::vector<uint8_t> truncated(png.begin(), png.begin() + 40);
  auto t = imaging::decode_memory(truncated);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "the PNG data is corrupt or truncated");

  // A PNG header announcing 20000 × 20000 pixels (> 2^28) is refused before any decoding.
  std::vector<uint8_t> huge = png;
  // Width and height are big-endian, 0x4E20 = 20000 each, and start at byte 16, after the
  // signature and the chunk's length and type. The product is 400,000,000 against a limit of
  // 268,435,456. The chunk's checksum is left stale, so the size must be refused before a checksum
  // error could be reported.
  const uint8_t size[] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
  std::memcpy(huge.data() + 16, size, 8);
  EXPECT_EQ(imaging::decode_memory(huge).error(), "image too large");

  auto gif = make_gif();
  // The screen's width and height are the four bytes right after the six-byte signature.
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;  // 65535 × 65535 logical screen
  EXPECT_EQ(imaging::decode_memory(gif).error(), "image too large");

  // The signature is valid, but only five of the seven screen descriptor bytes follow. Just the
  // refusal is checked, not its wording.
  std::vector<uint8_t> junk = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80};
  EXPECT_FALSE(imaging::decode_memory(junk));
  EXPECT_EQ(imaging::decode_memory(std::vector<uint8_t>{1, 2, 3}).error(), "unsupported image format");
}

TEST(ImagingConvert, GreyRgbAndCrop) {
  Image rgb(2, 1, 3);
  rgb.data = {255, 0, 0, 10, 200, 30};
  auto g = imaging::to_grey8(rgb);
  // Pure red gives 0.2126 · 255 = 54.2. The second pixel gives 2.1 + 143.0 + 2.2 = 147.3.
  EXPECT_EQ(g.data, (std::vector<uint8_t>{54, 147}));  // Rec. 709 luma, rounded
  auto back = imaging::to_rgb8(g);
  EXPECT_EQ(back.data, (std::vector<uint8_t>{54, 54, 54, 147, 147, 147}));
  Image rgba(1, 1, 4);
  rgba.data = {1, 2, 3, 4};
  // Alpha is dropped, not blended against a background.
  EXPECT_EQ(imaging::to_rgb8(rgba).data, (std::vector<uint8_t>{1, 2, 3}));

  Image big(4, 3, 1);
  for (size_t i = 0; i < big.data.size(); ++i) big.data[i] = uint8_t(i);
  auto c = imaging::crop(big, 1, 1, 2, 2);
  // Each value equals its index, 4y + x, so the 2 × 2 cut at (1, 1) starts with 5 and its second
  // row with 9.
  EXPECT_EQ(c.data, (std::vector<uint8_t>{5, 6, 9, 10}));
}

TEST(ImagingConvert, BorderColourIsTheEdgeMedian) {
  // A light ring round dark ink that fills most of the picture: the ink never counts.
  Image page(5, 4, 3, 20);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      if (y == 0 || y == 3 || x == 0 || x == 4) page.at(x, y)[0] = 240, page.at(x, y)[1] = 230, page.at(x, y)[2] = 220;
  // One of the 14 edge pixels now has red 0; a median ignores it, where a mean would fall to about
  // 223.
  page.at(2, 0)[0] = 0;  // a stroke reaching the edge
  EXPECT_EQ(imaging::border_colour(page), (std::vector<uint8_t>{240, 230, 220}));
  struct Case {
    Image image;
    std::vector<uint8_t> want;
  } cases[] = {
      {Image(1, 1, 1, 7), {7}},
      {Image(1, 6, 3, 9), {9, 9, 9}},
      {Image(0, 4, 3), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(imaging::border_colour(c.image), c.want) << c.image.width << "x" << c.image.height;
  Image two(2, 1, 1);
  two.data = {10, 30};
  EXPECT_EQ(imaging::border_colour(two), (std::vector<uint8_t>{10}));  // the lower middle value
}

TEST(ImagingWarp, RotatedRectanglesCutUpright) {
  Image src(5, 4, 1);
  // Pixel (x, y) holds 10 · (5y + x), so every expected value below names its source pixel.
  for (size_t i = 0; i < src.data.size(); ++i) src.data[i] = uint8_t(10 * i);
  // Upright and on the pixel grid the warp is a crop; its top-left corner lies at (1, 1).
  auto same = imaging::warp_rotated_rect(src, {{2.5f, 2.0f}, {0, -1}, 3, 2}, 3, 2);
  EXPECT_EQ(same.data, imaging::crop(src, 1, 1, 3, 2).data);
  // Up pointing right: the output's rows run down the picture's columns, the rightmost on top.
  auto turned = imaging::warp_rotated_rect(src, {{1.0f, 2.0f}, {1, 0}, 4, 2}, 4, 2);
  // Sampling starts at the rectangle's own top-left corner and steps one pixel along its axes.
  // With up at (1, 0), its reading direction is (0, 1), so that corner is (1 + 1, 2 − 2) = (2, 0):
  // the first row reads column 2 downward, the second column 1.
  EXPECT_EQ(turned.data, (std::vector<uint8_t>{20, 70, 120, 170, 10, 60, 110, 160}));
  // Beyond the picture: its edge; half a pixel over: the mean of the two.
  auto above = imaging::warp_rotated_rect(src, {{1.0f, -1.0f}, {0, -1}, 2, 2}, 2, 2);
  EXPECT_EQ(above.data, (std::vector<uint8_t>{0, 10, 0, 10}));
  auto between = imaging::warp_rotated_rect(src, {{1.0f, 0.5f}, {0, -1}, 1, 1}, 1, 1);
  // The corner falls at (0.5, 0), midway between the values 0 and 10.
  EXPECT_EQ(between.data, (std::vector<uint8_t>{5}));
}

TEST(ImagingResize, MatchesDirectLanczos3) {
  // The fixed seed gives the same picture on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  Image src(23, 17, 3);
  for (auto& v : src.data) v = uint8_t(rng() % 256);
  // Enlarging one axis while shrinking the other, both enlarging, both shrinking.
  const std::pair<uint32_t, uint32_t> sizes[] = {{60, 5}, {5, 60}, {48, 35}, {7, 4}, {23, 40}, {1, 1}};
  for (auto [w, h] : sizes) {
    auto got = imaging::resize_lanczos3(src, w, h);
    auto want = reference_resize(src, w, h);
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    int worst = 0, differing = 0;
    for (size_t i = 0; i < got.data.size(); ++i) {
      int d = std::abs(int(got.data[i]) - int(want.data[i]));
      worst = std::max(worst, d);
      differing += d != 0;
    }
    EXPECT_LE(worst, 1) << w << "x" << h;  // float accumulation may flip a value sitting at .5
    // At most about 2% of the values may differ, plus one so that tiny results have some slack: 60
    // × 5 × 3 = 900 values allow 19, and the 1 × 1 result allows 1.
    EXPECT_LE(differing, int(got.data.size() / 50) + 1) << w << "x" << h;
  }
}

TEST(ImagingResize, ConstantStaysConstantAndEdgesClamp) {
  Image flat(9, 5, 1, 77);
  for (auto [w, h] : {std::pair{30u, 2u}, std::pair{3u, 14u}}) {
    auto r = imaging::resize_lanczos3(flat, w, h);
    // This holds only if the weights are normalised at the borders as well, on both enlarging and
    // shrinking axes.
    for (uint8_t v : r.data) ASSERT_EQ(v, 77);
  }
  // A hard black/white edge rings past 0 and 255 when enlarged: the overshoot is clamped.
  Image edge(4, 1, 1);
  edge.data = {0, 0, 255, 255};
  auto r = imaging::resize_lanczos3(edge, 16, 1);
  auto want = reference_resize(edge, 16, 1);
  EXPECT_EQ(r.data, want.data);
  EXPECT_EQ(*std::min_element(r.data.begin(), r.data.end()), 0);
  EXPECT_EQ(*std::max_element(r.data.begin(), r.data.end()), 255);
  // At equal size the kernel is 1 on the pixel itself and 0 at every other whole distance, so the
  // picture must come back unchanged.
  EXPECT_EQ(imaging::resize_lanczos3(edge, 4, 1).data, edge.data);
}
