// CTC decoding of per-step class scores (class 0 is the blank). Both decoders return the
// emitted classes with the output time step at which each was emitted.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zeln::ctc {

struct DecodeStep {
  uint32_t label;  // never 0
  uint32_t pos;    // time step of the emission
  bool operator==(const DecodeStep&) const = default;
};

// `scores` holds steps × classes values, row by row; larger means more likely. A score of minus
// infinity is never chosen by the beam search.
std::vector<DecodeStep> greedy_decode(std::span<const float> scores, size_t steps, size_t classes);

// Prefix beam search over log-probabilities keeping `width` candidates.
std::vector<DecodeStep> beam_decode(std::span<const float> scores, size_t steps, size_t classes, uint32_t width);

// log(exp(a) + exp(b)), exact when either side is minus infinity.
float log_sum_exp(float a, float b);

}  // namespace zeln::ctc
