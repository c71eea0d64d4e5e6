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
#include "nn/nn.hpp"

namespace deltaread::detection {

// Plans kept for the most recently met padded picture sizes.
inline constexpr size_t kDetPlanCapacity = 3;

class DetInferenceSession {
 public:
  // Loads the model; its input 0 must be a float tensor [1, 3, height, width].
  static std::expected<std::shared_ptr<DetInferenceSession>, std::string> load(const std::filesystem::path& path);

  // Batch 0, channel 0 of the model's first output, at the size the model returns it.
  std::expected<nn::Tensor, std::string> run(const preprocessing::PreprocessedDetInput& input) const;

  size_t cached_plans() const { return session_.cached_plans(); }

  // Prepares the plan for a padded size and runs it once, so that a first picture of that size
  // runs as fast as the next one.
  std::expected<void, std::string> warm_up(uint32_t padded_width, uint32_t padded_height) const;

 private:
  explicit DetInferenceSession(nn::Model model) : session_(std::move(model), kDetPlanCapacity) {}
  // Plans by padded input size.
  nn::Session session_;
};

// The model's input 0 checked against [fixed0?, 3, fixed2?, ?]: a fixed dimension must equal the
// wanted size, a symbolic one is accepted. `fixed_height` 0 leaves the height free.
std::expected<void, std::string> check_input(const nn::Model& model, const char* layout, int64_t batch,
                                             int64_t height);

}  // namespace deltaread::detection
