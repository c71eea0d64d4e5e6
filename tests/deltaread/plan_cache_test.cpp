/*
 * Checks that a plan cache of fixed size drops the entry used longest ago, where a successful find
 * counts as use just as a put does.
 */
#include <gtest/gtest.h>

#include "deltaread/plan_cache.hpp"

namespace {

// Does no work: the test only compares pointers, so the plans need to be distinct objects and
// nothing more.
struct FakePlan : nn::Plan {
  std::vector<nn::Shape> shapes;
  const std::vector<nn::Shape>& input_shapes() const override { return shapes; }
  std::expected<std::vector<nn::Tensor>, std::string> run(const std::vector<nn::Tensor>&, nn::RunOptions) override {
    return std::vector<nn::Tensor>{};
  }
  std::string profile_report() const override { return {}; }
};

}  // namespace

TEST(PlanCache, KeepsTheMostRecentlyUsed) {
  deltaread::PlanCache<int> cache(2);
  auto a = std::make_shared<FakePlan>(), b = std::make_shared<FakePlan>(), c = std::make_shared<FakePlan>();
  EXPECT_EQ(cache.find(1), nullptr);
  cache.put(1, a);
  cache.put(2, b);
  EXPECT_EQ(cache.find(1), a);  // 1 is now the most recent
  cache.put(3, c);              // drops 2
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find(2), nullptr);
  EXPECT_EQ(cache.find(1), a);
  EXPECT_EQ(cache.find(3), c);
  // Putting a key that is already there swaps its plan and takes no second place, so nothing else
  // is dropped.
  cache.put(3, b);  // replaces
  EXPECT_EQ(cache.find(3), b);
  EXPECT_EQ(cache.size(), 2u);
}
