// The text detector: runs the DBNet model on the padded picture tensor and returns its
// text-probability map, with one prepared plan per padded input size.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "deltaread/preprocessing.hpp"
#include "deltaread/tensor.hpp"
#include "deltaread/plan_cache.hpp"
#include "nn/nn.hpp"

namespace deltaread::detection {

// Plans kept for the most recently met padded picture sizes.
inline constexpr size_t kDetPlanCapacity = 3;

class DetInferenceSession {
 public:
  // Loads the model; its input 0 must be a float tensor [1, 3, height, width].
  static std::expected<std::shared_ptr<DetInferenceSession>, std::string> load(const std::filesystem::path& path);

  // Batch 0, channel 0 of the model's first output, at the size the model returns it.
  std::expected<Array2, std::string> run(const preprocessing::PreprocessedDetInput& input) const;

  size_t cached_plans() const { return plans_.size(); }

 private:
  nn::Model model_;
  // Plans by (padded width, padded height); used by one thread at a time.
  mutable PlanCache<std::pair<uint32_t, uint32_t>> plans_{kDetPlanCapacity};
};

// The model's input 0 checked against [fixed0?, 3, fixed2?, ?]: a fixed dimension must equal the
// wanted size, a symbolic one is accepted. `fixed_height` 0 leaves the height free.
std::expected<void, std::string> check_input(const nn::Model& model, const char* layout, int64_t batch,
                                             int64_t height);

}  // namespace deltaread::detection
