/*
 * Turns a batch of class scores into texts in two passes. A parallel scan first reduces each used
 * row to its best class, extremes and sum; a serial pass then collapses repeats, drops blanks and
 * looks the classes up in the dictionary. The second pass hands the row's figures to
 * class_probability, so a row is scanned again only when it needs a softmax. The first error ends
 * the call, and no partial batch is returned.
 */
#include "deltaread/ctc.hpp"

#include <algorithm>
#include <cmath>

#include <oneapi/tbb/parallel_for.h>

namespace deltaread::ctc {

// The figures must belong to this very row: they choose the branch, and mx also shifts the
// softmax.
float class_probability(const float* row, size_t classes, size_t k, float mx, float mn, float sum) {
  // A row counts as a distribution when its values lie in 0 to 1 and sum to 1, within small
  // rounding tolerances. The clamp removes that tolerance from the answer, so 1.00005 becomes 1.
  if (std::isfinite(mn) && std::isfinite(mx) && mn >= -0.0001f && mx <= 1.0001f && std::fabs(sum - 1.0f) <= 0.001f)
    return std::clamp(row[k], 0.0f, 1.0f);
  // Subtracting the maximum keeps the exponents at or below zero, so large scores cannot overflow.
  // For the row {1000, 1000}, s is 2 and each share is 1, which gives 0.5.
  double s = 0.0;
  for (size_t j = 0; j < classes; ++j) s += std::exp(static_cast<double>(row[j]) - static_cast<double>(mx));
  const double share = std::exp(static_cast<double>(row[k]) - static_cast<double>(mx));
  // A NaN in the row or an infinite maximum makes s NaN; the answer is then 0, so no NaN reaches
  // the confidence.
  return (s > 0.0 && std::isfinite(s)) ? static_cast<float>(std::min(1.0, share / s)) : 0.0f;
}

float class_probability(const float* row, size_t classes, size_t k) {
  float mx = -INFINITY, mn = INFINITY, sum = 0.0f;
  for (size_t j = 0; j < classes; ++j) {
    mx = std::max(mx, row[j]);
    mn = std::min(mn, row[j]);
    sum += row[j];
  }
  return class_probability(row, classes, k, mx, mn, sum);
}

std::expected<std::vector<DecodedSequence>, CtcGreedyDecoderError> CtcGreedyDecoder::decode(
    const nn::Tensor& scores, std::span<const size_t> valid_timesteps, const dictionary::RecDictionary& dictionary) const {
  using Kind = CtcGreedyDecoderError::Kind;
  // A tensor whose rank is not 3 gets n = 0 and is reported as an empty batch.
  const size_t n = scores.rank() == 3 ? static_cast<size_t>(scores.dim(0)) : 0;
  const size_t t_max = n ? static_cast<size_t>(scores.dim(1)) : 0, c = n ? static_cast<size_t>(scores.dim(2)) : 0;
  auto row_of = [&](size_t i, size_t t) { return scores.data() + (i * t_max + t) * c; };
  if (n == 0) return std::unexpected(CtcGreedyDecoderError{Kind::EmptyBatch, "ctc decoder received an empty batch"});
  if (blank_id >= c) {
    return std::unexpected(CtcGreedyDecoderError{Kind::BlankOutOfRange, "blank id " + std::to_string(blank_id) +
                                                                            " is out of range for class dimension size " +
                                                                            std::to_string(c)});
  }
  if (valid_timesteps.size() != n) {
    return std::unexpected(CtcGreedyDecoderError{
        Kind::ValidTimestepsMismatch, "valid_timesteps length " + std::to_string(valid_timesteps.size()) +
                                          " does not match batch size " + std::to_string(n)});
  }

  // The scan of every row (first maximum, minimum, float sum in class order) is most of the
  // work: done for all items at once, then each item is decoded from its rows' figures.
  struct RowStat {
    size_t best = 0;
    float mx = -INFINITY, mn = INFINITY, sum = 0.0f;
  };
  std::vector<RowStat> stats(n * t_max);
  // Each item writes only its own t_max slots of stats, so the tasks need no lock. Slots past an
  // item's valid steps keep their defaults; the second pass applies the same limit and does not
  // read them.
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    const size_t steps = std::min(valid_timesteps[i], t_max);
    for (size_t t = 0; t < steps; ++t) {
      const float* row = row_of(i, t);
      RowStat& st = stats[i * t_max + t];
      for (size_t k = 0; k < c; ++k) {
        float v = row[k];
        if (v > st.mx) st.best = k, st.mx = v;  // strict: a later equal value or a NaN never wins
        if (v < st.mn) st.mn = v;
        st.sum += v;
      }
    }
  });

  std::vector<DecodedSequence> out(n);
  for (size_t i = 0; i < n; ++i) {
    DecodedSequence& seq = out[i];
    const size_t steps = std::min(valid_timesteps[i], t_max);
    double total = 0.0;
    size_t appended = 0;
    std::optional<size_t> previous;
    for (size_t t = 0; t < steps; ++t) {
      const float* row = row_of(i, t);
      const RowStat& st = stats[i * t_max + t];
      const size_t best = st.best;
      const float mx = st.mx, mn = st.mn, sum = st.sum;
      if (best == blank_id) {
        // Remembering the blank lets a class be written twice in a row: with blank 0, steps 5, 5,
        // 0, 5 give 5, 5, while 5, 5, 5 give a single 5.
        previous = blank_id;
        continue;
      }
      if (previous && *previous == best) continue;

      const float p = class_probability(row, c, best, mx, mn, sum);

      if (best >= dictionary.size()) {
        if (!unknown_token) {
          return std::unexpected(CtcGreedyDecoderError{
              Kind::IndexNotInDictionary, "decoded index " + std::to_string(best) +
                                              " is not present in dictionary (size " +
                                              std::to_string(dictionary.size()) + ")"});
        }
        seq.text += *unknown_token;
        ++seq.unknown_count;
      } else {
        seq.text += dictionary.token(best);
      }
      seq.indices.push_back(best);
      seq.steps.push_back(t);
      total += static_cast<double>(p);
      ++appended;
      previous = best;
    }
    // The mean covers appended steps only, so 0.9 and 0.7 give 0.8 however many blanks lie
    // between. An item with nothing appended gets 1.
    seq.confidence = appended == 0 ? 1.0f : static_cast<float>(std::clamp(total / static_cast<double>(appended), 0.0, 1.0));
  }
  return out;
}

}  // namespace deltaread::ctc
