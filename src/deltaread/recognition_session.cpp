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
  auto session = std::shared_ptr<RecInferenceSession>(new RecInferenceSession(std::move(*model)));
  log_line("[RecInfer] Recognition model prepared");
  return session;
}

std::expected<RecInferenceOutput, std::string> RecInferenceSession::run(const preprocessing::PreprocessedRecBatch& batch) const {
  const std::vector<int64_t>& shape = batch.tensor.shape();
  if (shape.size() != 4)
    return std::unexpected("expected recognition input tensor to have 4 dimensions, got " + number_list(shape));
  log_line("[RecInfer] Running inference with input shape " + number_list(shape));
  if (shape[1] != 3 || shape[2] != 48)
    return std::unexpected("expected recognition input to have shape [*, 3, 48, *], got " + number_list(shape));

  const auto n = static_cast<size_t>(shape[0]);
  const int64_t slice = std::min<int64_t>(shape[0], rec_slice());
  nn::Shape plan_shape = shape;
  plan_shape[0] = slice;
  if (!session_.has_plan({plan_shape}))
    log_line("[RecInfer] Preparing runnable model for batch " + std::to_string(slice) + " width " +
             std::to_string(shape[3]));

  ++runs_;
  auto outputs = session_.run_sliced(batch.tensor, slice, 0);
  if (!outputs) return std::unexpected(outputs.error());
  if (outputs->empty()) return std::unexpected(std::string("SVTR model did not return any outputs"));
  nn::Tensor& out = outputs->front();
  const nn::Shape& s = out.shape();
  if (s.size() != 3)
    return std::unexpected("expected recognition output to have 3 dimensions, got " + number_list(s));
  if (static_cast<size_t>(s[0]) != n) {
    return std::unexpected("batch dimension mismatch between input (" + std::to_string(n) + ") and output (" +
                           std::to_string(s[0]) + ")");
  }
  RecInferenceOutput result;
  result.logits.n = n;
  result.logits.t = static_cast<size_t>(s[1]);
  result.logits.c = static_cast<size_t>(s[2]);
  result.logits.data = std::move(out).take_values();
  result.valid_timesteps = valid_timesteps(result.logits.t, batch.batch_width, batch.widths);
  return result;
}

int64_t rec_slice() { return std::max(1, nn::kernel_threads()); }

std::expected<void, std::string> RecInferenceSession::warm_up(size_t lines, uint32_t batch_width) const {
  const int64_t slice = std::min<int64_t>(static_cast<int64_t>(lines), rec_slice());
  return session_.warm_up({{slice, 3, 48, batch_width}});
}

}  // namespace deltaread::recognition
