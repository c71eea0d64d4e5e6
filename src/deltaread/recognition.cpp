// The model-free half of recognition: time steps per crop and decoding.
#include <algorithm>
#include <cmath>

#include "deltaread/recognition.hpp"

namespace deltaread::recognition {

std::vector<size_t> valid_timesteps(size_t steps, uint32_t batch_width, const std::vector<uint32_t>& widths) {
  const float ratio = batch_width == 0 ? 0.0f : static_cast<float>(steps) / static_cast<float>(batch_width);
  std::vector<size_t> out;
  out.reserve(widths.size());
  for (uint32_t w : widths) {
    // No usable ratio, from a zero batch width or zero steps, means each crop gets all the steps.
    if (!(ratio > 0.0f)) {
      out.push_back(steps);
      continue;
    }
    // With 40 steps for 320 columns, a crop 100 wide gets 0.125 · 100 = 12.5, rounded to 13.
    const float v = std::round(ratio * static_cast<float>(w));
    // Converting a float of 2^63 or more to int64_t is undefined, so it is capped first.
    int64_t n = v >= 9.2233720368547758e18f ? INT64_MAX : static_cast<int64_t>(v);
    // The bounds are in order because a positive ratio implies at least one step.
    n = std::clamp<int64_t>(n, 1, static_cast<int64_t>(steps));
    out.push_back(static_cast<size_t>(n));
  }
  return out;
}

std::expected<std::vector<ctc::DecodedSequence>, RecPostProcessorError> RecPostProcessor::process(
    const RecInferenceOutput& output) const {
  auto decoded = decoder.decode(output.logits, output.valid_timesteps, *dictionary);
  if (!decoded) return std::unexpected(RecPostProcessorError{decoded.error(), "ctc decoder failed: " + decoded.error().message});
  return std::move(*decoded);
}

}  // namespace deltaread::recognition
