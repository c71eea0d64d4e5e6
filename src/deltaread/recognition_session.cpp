/*
 * Loads the recognition model and runs it on packed batches, one slice at a time. run_slices
 * checks the input shape, passes the batch to the session and hands each slice's scores to a
 * callback, along with the number of time steps that belong to each crop. run is built on it and
 * joins the slices into one result. warm_up derives its slice size the same way as run_slices, so
 * that the plan it prepares is the one a later batch of that size looks for.
 */
#include "deltaread/debug.hpp"
#include "deltaread/detection.hpp"
#include "deltaread/recognition.hpp"

namespace deltaread::recognition {

std::expected<std::shared_ptr<RecInferenceSession>, std::string> RecInferenceSession::load(
    const std::filesystem::path& path) {
  log_line("[RecInfer] Loading recognition model from " + quote(path));
  auto model = nn::Model::load(path.string());
  if (!model) return std::unexpected(model.error());
  if (auto ok = detection::check_input(*model, "[batch, 3, 48, width]", 0, 48); !ok) return std::unexpected(ok.error());
  // The constructor is private, so std::make_shared could not reach it.
  auto session = std::shared_ptr<RecInferenceSession>(new RecInferenceSession(std::move(*model)));
  log_line("[RecInfer] Recognition model prepared");
  return session;
}

std::expected<void, std::string> RecInferenceSession::run_slices(const preprocessing::PreprocessedRecBatch& batch,
                                                                 const SliceScores& each) const {
  const std::vector<int64_t>& shape = batch.tensor.shape();
  if (shape.size() != 4)
    return std::unexpected("expected recognition input tensor to have 4 dimensions, got " + number_list(shape));
  log_line("[RecInfer] Running inference with input shape " + number_list(shape));
  if (shape[1] != 3 || shape[2] != 48)
    return std::unexpected("expected recognition input to have shape [*, 3, 48, *], got " + number_list(shape));

  // The plan is made for the slice size, not the batch size: with 8 kernel threads, batches of 8
  // and of 20 crops at one width share a plan.
  const int64_t slice = std::min<int64_t>(shape[0], rec_slice());
  nn::Shape plan_shape = shape;
  plan_shape[0] = slice;
  if (!session_.has_plan({plan_shape}))
    log_line("[RecInfer] Preparing runnable model for batch " + std::to_string(slice) + " width " +
             std::to_string(shape[3]));

  // Counts batches that passed the shape checks, not slices.
  ++runs_;
  // Tells a stop asked for by the callback from a real failure, since both end the session's run
  // with an unexpected value. A requested stop is reported as success.
  bool stopped = false;
  auto ran = session_.run_slices(batch.tensor, slice, [&](int64_t first, int64_t count, std::vector<nn::Tensor>& outputs)
                                                          -> std::expected<void, std::string> {
    if (outputs.empty()) return std::unexpected(std::string("SVTR model did not return any outputs"));
    nn::Tensor& out = outputs.front();
    const nn::Shape& s = out.shape();
    if (s.size() != 3)
      return std::unexpected("expected recognition output to have 3 dimensions, got " + number_list(s));
    // The output has the full slice size even when fewer real items remain: 10 crops in slices of
    // 4 end with count 2 in an output of 4.
    if (s[0] != slice) {
      return std::unexpected("batch dimension mismatch between input (" + std::to_string(slice) + ") and output (" +
                             std::to_string(s[0]) + ")");
    }
    RecInferenceOutput part;
    // The sizes are copied out here because s refers into out, whose values are moved away on the
    // next line.
    const nn::Shape real{count, s[1], s[2]};
    part.logits = nn::Tensor(real, std::move(out).take_values());  // the padding's scores dropped
    // Clamping both ends to the list keeps the range valid when the batch carries fewer widths
    // than items; such items get no step count.
    const size_t w0 = std::min(batch.widths.size(), static_cast<size_t>(first));
    const size_t w1 = std::min(batch.widths.size(), static_cast<size_t>(first + count));
    part.valid_timesteps = valid_timesteps(static_cast<size_t>(real[1]), batch.batch_width,
                                           std::vector<uint32_t>(batch.widths.begin() + w0, batch.widths.begin() + w1));
    if (!each(static_cast<size_t>(first), part)) stopped = true;
    return stopped ? std::unexpected(std::string()) : std::expected<void, std::string>{};
  });
  if (!ran && !stopped) return std::unexpected(ran.error());
  return {};
}

std::expected<RecInferenceOutput, std::string> RecInferenceSession::run(const preprocessing::PreprocessedRecBatch& batch) const {
  RecInferenceOutput result;
  auto ran = run_slices(batch, [&](size_t first, RecInferenceOutput& part) {
    nn::Tensor& all = result.logits;
    if (first == 0) {
      const int64_t n = batch.tensor.shape()[0];
      if (part.logits.dim(0) == n) {  // the batch ran whole
        result = std::move(part);
        return true;
      }
      // The full result is allocated on the first slice, when the step and class counts become
      // known; later slices are copied in at first · T · C.
      all = nn::Tensor::uninitialized({n, part.logits.dim(1), part.logits.dim(2)});
    }
    std::copy(part.logits.values().begin(), part.logits.values().end(),
              all.data() + static_cast<std::ptrdiff_t>(first) * all.dim(1) * all.dim(2));
    result.valid_timesteps.insert(result.valid_timesteps.end(), part.valid_timesteps.begin(), part.valid_timesteps.end());
    return true;
  });
  if (!ran) return std::unexpected(ran.error());
  return result;
}

int64_t rec_slice() { return std::max(1, nn::kernel_threads()); }

std::expected<void, std::string> RecInferenceSession::warm_up(size_t lines, uint32_t batch_width) const {
  // Must stay the same formula as in run_slices, or the warmed plan would have another shape than
  // the one used.
  const int64_t slice = std::min<int64_t>(static_cast<int64_t>(lines), rec_slice());
  return session_.warm_up({{slice, 3, 48, batch_width}});
}

}  // namespace deltaread::recognition
