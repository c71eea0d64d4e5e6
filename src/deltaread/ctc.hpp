// Greedy CTC decoding: the best class per time step, repeats collapsed, blanks dropped, and a
// confidence from the probabilities of the kept steps.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deltaread/dictionary.hpp"
#include "deltaread/tensor.hpp"

namespace deltaread::ctc {

struct DecodedSequence {
  std::string text;
  std::vector<size_t> indices;  // class of every appended step, unknown ones included
  std::vector<size_t> steps;    // the time step each of them was appended at
  size_t unknown_count = 0;
  float confidence = 1.0f;
};

struct CtcGreedyDecoderError {
  enum class Kind { BlankOutOfRange, ValidTimestepsMismatch, IndexNotInDictionary, EmptyBatch };
  Kind kind;
  std::string message;
};

// The probability of class `k` in a row of `classes` scores whose largest value is `mx`, smallest
// `mn` and float sum `sum`: the value itself when the row is a probability distribution, else its
// softmax share.
float class_probability(const float* row, size_t classes, size_t k, float mx, float mn, float sum);
// The same, with the row's figures worked out here.
float class_probability(const float* row, size_t classes, size_t k);

struct CtcGreedyDecoder {
  std::optional<std::string> unknown_token = std::string("[UNK]");
  size_t blank_id = 0;

  // scores [N, T, C]; `valid_timesteps` one entry per item (steps beyond T are ignored).
  std::expected<std::vector<DecodedSequence>, CtcGreedyDecoderError> decode(
      const nn::Tensor& scores, std::span<const size_t> valid_timesteps,
      const dictionary::RecDictionary& dictionary) const;
};

}  // namespace deltaread::ctc
