// Sessions: the bounded plan cache, batches run a slice at a time, warm-up, and memory given
// back between requests.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "nn/nn.hpp"

namespace {

const std::string kOps = std::string(GLYPHTIDE_SOURCE_DIR) + "/tests/nn/data/ops/";

nn::Model load(const std::string& name) {
  auto m = nn::Model::load(kOps + name);
  EXPECT_TRUE(m.has_value()) << m.error();
  return std::move(*m);
}

nn::Tensor pattern(nn::Shape shape, int salt = 0) {
  nn::Tensor x(std::move(shape));
  for (int64_t k = 0; k < x.size(); ++k) x.data()[k] = static_cast<float>((k * 7 + salt) % 23) / 23.0f - 0.5f;
  return x;
}

bool same_values(const nn::Tensor& a, const nn::Tensor& b) {
  return a.shape() == b.shape() && std::equal(a.values().begin(), a.values().end(), b.values().begin());
}

long rss_kb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * 4;
}

}  // namespace

TEST(NnSession, KeepsTheMostRecentlyUsedPlans) {
  nn::Session s(load("conv_bn_relu.onnx"), 2);
  auto shapes = [](int64_t n) { return std::vector<nn::Shape>{{n, 5, 7, 9}}; };
  EXPECT_FALSE(s.has_plan(shapes(1)));
  auto one = s.plan(shapes(1));
  auto two = s.plan(shapes(2));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(s.plan(shapes(1))->get(), one->get());  // 1 is now the most recent
  ASSERT_TRUE(s.plan(shapes(3)));                    // drops 2
  EXPECT_EQ(s.cached_plans(), 2u);
  EXPECT_TRUE(s.has_plan(shapes(1)));
  EXPECT_FALSE(s.has_plan(shapes(2)));
  EXPECT_TRUE(s.has_plan(shapes(3)));
  EXPECT_NE(s.plan(shapes(2))->get(), two->get());  // made again
  // A failed plan is reported and not kept; copies of a session share its cache.
  EXPECT_FALSE(s.plan({{1, 4, 7, 9}}).has_value());
  nn::Session copy = s;
  EXPECT_EQ(copy.cached_plans(), 2u);
  EXPECT_FALSE(s.has_plan({{1, 4, 7, 9}}));
}

TEST(NnSession, PlanCacheAndFlatMemory) {
  const std::string path = std::string(GLYPHTIDE_SOURCE_DIR) + "/tests/nn/data/ops/conv_bn_relu.onnx";
  auto m = nn::Model::load(path);
  ASSERT_TRUE(m.has_value()) << m.error();
  nn::Session session(*m, 8);
  // Two pictures of one size share one plan.
  auto a = session.plan({{1, 5, 7, 9}});
  auto b = session.plan({{1, 5, 7, 9}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  auto c = session.plan({{2, 5, 7, 9}});
  ASSERT_TRUE(c.has_value());
  EXPECT_NE(a->get(), c->get());
  // Many batch sizes: plans come and go, memory does not pile up.
  auto run_sizes = [&](int from, int to) {
    for (int n = from; n < to; ++n) {
      auto p = session.plan({{n, 5, 7, 9}});
      ASSERT_TRUE(p.has_value()) << p.error();
      ASSERT_TRUE((*p)->run({nn::Tensor({n, 5, 7, 9}, 0.5f)}).has_value());
    }
  };
  // The first pass fills oneDNN's bounded cache of compiled kernels; a second pass over the
  // same 200 sizes makes every plan again and must not need more memory (a leaked plan with its
  // arenas would cost tens of megabytes here).
  run_sizes(1, 201);
  const long before = rss_kb();
  run_sizes(1, 201);
  const long grown = rss_kb() - before;
#if defined(__SANITIZE_ADDRESS__)
  (void)grown;  // the sanitizer keeps freed memory in quarantine: resident size says nothing here
#else
  EXPECT_LT(grown, 8 * 1024) << "resident memory grew by " << grown << " kB";
#endif
}

TEST(NnSession, SlicedBatchesMatchWholeRuns) {
  nn::Session s(load("conv_bn_relu.onnx"), 4);
  struct Case {
    int64_t images, slice;
  } cases[] = {{11, 4}, {8, 4}, {3, 4}, {5, 1}, {6, 0}};
  for (const Case& c : cases) {
    const nn::Tensor x = pattern({c.images, 5, 7, 9}, static_cast<int>(c.images));
    auto whole = s.run({x});
    auto sliced = s.run_sliced(x, c.slice, 0);
    ASSERT_TRUE(whole && sliced) << (sliced ? whole.error() : sliced.error());
    ASSERT_EQ(sliced->size(), whole->size());
    EXPECT_TRUE(same_values(sliced->front(), whole->front())) << c.images << " images by " << c.slice;
    // Only the slice's shape gets a plan (a short last slice is padded, not planned).
    if (c.slice > 0 && c.images > c.slice) {
      EXPECT_TRUE(s.has_plan({{c.slice, 5, 7, 9}}));
    }
  }
  // An output without the batch on the named axis is an error, not a wrong answer.
  auto wrong = s.run_sliced(pattern({6, 5, 7, 9}), 2, 1);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().find("has no batch of 2 on axis 1"), std::string::npos) << wrong.error();
}

TEST(NnSession, WarmUpPreparesThePlan) {
  nn::Session s(load("conv_bn_relu.onnx"), 2);
  ASSERT_TRUE(s.warm_up({{2, 5, 7, 9}}));
  EXPECT_TRUE(s.has_plan({{2, 5, 7, 9}}));
  EXPECT_FALSE(s.warm_up({{2, 4, 7, 9}}).has_value());
}

TEST(NnSession, ReleasedMemoryComesBackAndRunsStayRight) {
  // The text detector on a picture leaves its arena in the model's pool and its transposed
  // convolutions' per-thread buffers behind: tens of megabytes until released.
  const std::string det = std::string(GLYPHTIDE_SOURCE_DIR) + "/resources/models/paddle/det.onnx";
  ASSERT_TRUE(std::filesystem::exists(det)) << det << " is missing: scripts/setup installs it (tools/fetch-models)";
  auto m = nn::Model::load(det);
  ASSERT_TRUE(m.has_value()) << m.error();
  nn::Session s(std::move(*m), 2);
  const nn::Tensor picture = pattern({1, 3, 480, 640});
  auto ref = s.run({picture});
  ASSERT_TRUE(ref.has_value()) << ref.error();
  const long held = rss_kb();
  nn::release_memory();
  const long released = rss_kb();
#if defined(__SANITIZE_ADDRESS__)
  (void)held;  // the sanitizer keeps freed memory in quarantine: resident size says nothing here
  (void)released;
#else
  EXPECT_GT(held - released, 20 * 1024) << "held " << held << " kB, after release " << released << " kB";
#endif
  // Runs after a release, and runs racing with releases, give the same values.
  std::atomic<bool> stop{false};
  std::thread releaser([&] {
    while (!stop.load()) nn::release_memory();
  });
  int same = 0;
  for (int i = 0; i < 4; ++i) {
    auto r = s.run({picture});
    same += r && same_values(r->front(), ref->front());
  }
  stop.store(true);
  releaser.join();
  EXPECT_EQ(same, 4);
}
