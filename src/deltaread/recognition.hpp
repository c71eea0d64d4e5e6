// The text recogniser: runs the SVTR model on a batch of line crops (one plan per batch size and
// width), works out how many output steps belong to each crop's real width, and decodes the
// scores into text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "deltaread/ctc.hpp"
#include "deltaread/dictionary.hpp"
#include "deltaread/preprocessing.hpp"
#include "deltaread/tensor.hpp"
#include "nn/nn.hpp"

namespace deltaread::recognition {

struct RecInferenceOutput {
  nn::Tensor logits;                    // [N, T, C]
  std::vector<size_t> valid_timesteps;  // 1..T per item (0 only when T is 0)
};

// round(T / batch_width · width) per item, at least 1 and at most T; T when batch_width is 0.
std::vector<size_t> valid_timesteps(size_t steps, uint32_t batch_width, const std::vector<uint32_t>& widths);

// Plans kept for the most recently met (batch size, batch width) pairs. A page's crops are read
// in batches of a few padded widths (see preprocessing::kRecWidthStep) and sizes (up to the
// engine's batch size), so a page meets a handful of pairs.
inline constexpr size_t kRecPlanCapacity = 16;

// Images of a batch that run at once: one per kernel thread, as the convolutions split a batch
// one image per thread anyway. Intermediate tensors are sized for a slice, not for the batch.
int64_t rec_slice();

class RecInferenceSession {
 public:
  // Loads the model; its input 0 must be a float tensor [batch, 3, 48, width].
  static std::expected<std::shared_ptr<RecInferenceSession>, std::string> load(const std::filesystem::path& path);

  std::expected<RecInferenceOutput, std::string> run(const preprocessing::PreprocessedRecBatch& batch) const;

  // As run, but the batch's scores are handed over a slice at a time, items [first, first + n)
  // of the batch, before the next slice runs: only one slice's scores are ever held (a page's
  // whole batch can have hundreds of megabytes of them). `each` returns false to stop.
  using SliceScores = std::function<bool(size_t first, RecInferenceOutput& slice)>;
  std::expected<void, std::string> run_slices(const preprocessing::PreprocessedRecBatch& batch,
                                              const SliceScores& each) const;

  size_t cached_plans() const { return session_.cached_plans(); }
  size_t runs() const { return runs_; }

  // Prepares the plan a batch of `lines` crops `batch_width` wide runs on, and runs it once.
  std::expected<void, std::string> warm_up(size_t lines, uint32_t batch_width) const;

 private:
  explicit RecInferenceSession(nn::Model model) : session_(std::move(model), kRecPlanCapacity) {}
  // Plans by (slice size, batch width).
  nn::Session session_;
  mutable size_t runs_ = 0;
};

struct RecPostProcessorError {
  ctc::CtcGreedyDecoderError decoder;
  std::string message;  // "ctc decoder failed: ..."
};

struct RecPostProcessor {
  ctc::CtcGreedyDecoder decoder;
  std::shared_ptr<const dictionary::RecDictionary> dictionary;

  std::expected<std::vector<ctc::DecodedSequence>, RecPostProcessorError> process(const RecInferenceOutput& output) const;
};

}  // namespace deltaread::recognition
