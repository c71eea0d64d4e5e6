// The engine on the real Paddle models, against outputs recorded from onnxruntime
// (tests/nn/make_golden.py). Without the model files (scripts/setup installs them) the tests fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nn/nn.hpp"

namespace {

// Feeds recorded 8-bit images through the detector and the recogniser and compares the results
// with recorded reference outputs. Each test loads its model, normalises the raw bytes into a
// float tensor, plans for exactly that tensor's shape and runs the plan. The fixtures carry no
// header, so their shapes and element types are written out in the tests and must agree with the
// files.
const std::string kModels = std::string(GLYPHTIDE_SOURCE_DIR) + "/resources/models/paddle/";
const std::string kData = std::string(GLYPHTIDE_SOURCE_DIR) + "/tests/nn/data/";

// Reads the whole file as an array of T in the machine's byte order. Bytes beyond the last whole
// element are dropped, and a file that cannot be opened gives an empty vector, which the callers'
// size checks on the detector map and the argmax table catch.
template <class T>
std::vector<T> read_raw(const std::string& name) {
  std::ifstream f(kData + name, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// 8-bit planes to the models' float input: (v/255 - mean) / std per channel.
nn::Tensor normalise(const std::vector<uint8_t>& u8, nn::Shape shape, const float mean[3], const float std_[3]) {
  nn::Tensor t(shape);
  const int64_t plane = shape[2] * shape[3];
  for (int64_t k = 0; k < t.size(); ++k) {
    // The data is planar, one channel after another, image after image. With 48 × 320 planes of
    // 15360 values, k = 46080 gives 3 % 3 = 0: the first channel of the second image.
    const int c = static_cast<int>((k / plane) % 3);
    t.data()[k] = (static_cast<float>(u8[k]) / 255.0f - mean[c]) / std_[c];
  }
  return t;
}

// The model file of resources/models/paddle/; a failure names what is missing and who installs it.
std::expected<nn::Model, std::string> load_paddle(const std::string& file) {
  if (!std::filesystem::exists(kModels + file))
    return std::unexpected(kModels + file + " is missing: scripts/setup installs it (tools/fetch-models)");
  return nn::Model::load(kModels + file);
}

}  // namespace

TEST(NnPaddle, DetectorMapMatchesPeer) {
  auto loaded = load_paddle("det.onnx");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  nn::Model& model = *loaded;
  ASSERT_EQ(model.inputs().size(), 1u);
  auto declared = model.declared_shape(model.inputs()[0]);
  ASSERT_TRUE(declared.has_value());
  ASSERT_EQ(declared->size(), 4u);
  // Batch size and height are left open by the model and only the channel count is fixed, so the
  // concrete shape has to come from the plan.
  EXPECT_FALSE((*declared)[0].is_fixed());
  EXPECT_EQ((*declared)[1].fixed, 3);
  EXPECT_FALSE((*declared)[2].symbol.empty());

  const float mean[3] = {0.485f, 0.456f, 0.406f}, sd[3] = {0.229f, 0.224f, 0.225f};
  // The fixture must hold 3 × 128 × 320 = 122880 bytes, because normalise reads one byte per
  // tensor element.
  nn::Tensor x = normalise(read_raw<uint8_t>("det_input.u8"), {1, 3, 128, 320}, mean, sd);
  auto plan = model.plan({x.shape()});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  auto out = (*plan)->run({x});
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->size(), 1u);
  const nn::Tensor& map = out->front();
  EXPECT_EQ(map.shape(), (nn::Shape{1, 1, 128, 320}));
  const auto ref = read_raw<float>("det_map.f32");
  ASSERT_EQ(static_cast<int64_t>(ref.size()), map.size());
  float worst = 0;
  int64_t flips = 0, text = 0;
  for (int64_t k = 0; k < map.size(); ++k) {
    worst = std::max(worst, std::abs(map.data()[k] - ref[k]));
    // Counts pixels that fall on different sides of 0.3. A reference of 0.30004 against 0.29998 is
    // within the 1e-4 tolerance, yet still counts as a flip.
    flips += (map.data()[k] > 0.3f) != (ref[k] > 0.3f);
    text += ref[k] > 0.3f;
  }
  EXPECT_LE(worst, 1e-4f);
  EXPECT_EQ(flips, 0);
  EXPECT_GT(text, 1000);  // the fixture really has text in it
}

TEST(NnPaddle, RecogniserMatchesPeer) {
  auto loaded = load_paddle("rec.onnx");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  nn::Model& model = *loaded;
  // These values map 0 to -1 and 255 to 1 in every channel.
  const float mean[3] = {0.5f, 0.5f, 0.5f}, sd[3] = {0.5f, 0.5f, 0.5f};
  nn::Tensor x = normalise(read_raw<uint8_t>("rec_input.u8"), {3, 3, 48, 320}, mean, sd);
  auto plan = model.plan({x.shape()});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  auto out = (*plan)->run({x});
  ASSERT_TRUE(out.has_value()) << out.error();
  const nn::Tensor& p = out->front();
  ASSERT_EQ(p.shape(), (nn::Shape{3, 40, 6625}));
  // One thread, and as many threads as images (the batch then spreads one image per thread):
  // the same numbers as the default run.
  for (int threads : {1, 3}) {
    nn::set_num_threads(threads);
    auto again = (*plan)->run({x});
    // Restored before the assertions, so that a failure here does not leave the changed thread
    // count to later tests.
    nn::set_num_threads(0);
    ASSERT_TRUE(again.has_value()) << again.error();
    ASSERT_TRUE(std::equal(p.values().begin(), p.values().end(), again->front().values().begin()))
        << "threads " << threads;
  }
  const auto arg = read_raw<int32_t>("rec_argmax.i32");
  const auto top = read_raw<float>("rec_top.f32");
  const auto rows = read_raw<float>("rec_rows.f32");
  ASSERT_EQ(arg.size(), 120u);
  const int64_t classes = 6625;
  // Steps are numbered through the batch: three images of 40 steps make 120 rows, and step 45 is
  // step 5 of the second image.
  for (int64_t step = 0; step < 120; ++step) {
    const float* row = p.data() + step * classes;
    const int64_t best = std::max_element(row, row + classes) - row;
    EXPECT_EQ(best, arg[step]) << "time step " << step;
    // Looks up the score at the reference's class, not at our own best, so a differing argmax
    // still shows how far apart the scores are.
    EXPECT_NEAR(row[arg[step]], top[step], 1e-4f) << "time step " << step;
  }
  // Full rows are recorded for these two steps only, both in the first image; rows holds them back
  // to back, so row r starts at r * classes.
  const int64_t steps[2] = {3, 10};
  for (int r = 0; r < 2; ++r)
    for (int64_t c = 0; c < classes; ++c)
      ASSERT_NEAR(p.data()[steps[r] * classes + c], rows[r * classes + c], 1e-4f) << "step " << steps[r] << " class " << c;
}
