/*
 * Loads the detection model, refuses one whose declared input does not fit, and runs it on a
 * padded picture tensor to get a single two-dimensional map. Plans come from the session by input
 * shape, so run and warm_up must build the same shape for a warmed plan to be found again.
 */
#include "deltaread/detection.hpp"

#include "deltaread/debug.hpp"

namespace deltaread::detection {

std::expected<void, std::string> check_input(const nn::Model& model, const char* layout, int64_t batch,
                                             int64_t height) {
  if (model.inputs().size() != 1)
    return std::unexpected("model has " + std::to_string(model.inputs().size()) + " inputs, expected one");
  auto shape = model.declared_shape(model.inputs()[0]);
  if (!shape) return {};  // nothing declared: the plan's shape inference decides
  // A wanted 0 means that any size is accepted. With batch 1 and height 0, a declared [N, 3, 640,
  // W] passes, while [1, 1, 640, 640] fails on its channels.
  const int64_t wanted[4] = {batch, 3, height, 0};
  bool ok = shape->size() == 4;
  // The rank result guards the loop, so a shape with fewer than four dimensions is not indexed
  // past its end.
  for (size_t i = 0; ok && i < 4; ++i)
    if ((*shape)[i].is_fixed() && wanted[i] != 0 && *(*shape)[i].fixed != wanted[i]) ok = false;
  if (!ok) {
    std::string dims = "[";
    for (size_t i = 0; i < shape->size(); ++i) {
      if (i) dims += ", ";
      const nn::Dim& d = (*shape)[i];
      dims += d.is_fixed() ? std::to_string(*d.fixed) : (d.symbol.empty() ? "?" : d.symbol);
    }
    return std::unexpected("model input " + quote(model.inputs()[0]) + " is declared as " + dims + "]" +
                           ", expected " + layout);
  }
  return {};
}

std::expected<std::shared_ptr<DetInferenceSession>, std::string> DetInferenceSession::load(
    const std::filesystem::path& path) {
  log_line("[DetInfer] Loading detection model from " + quote(path));
  auto model = nn::Model::load(path.string());
  if (!model) return std::unexpected(model.error());
  if (auto ok = check_input(*model, "[1, 3, height, width]", 1, 0); !ok) return std::unexpected(ok.error());
  // The constructor is private, which rules out std::make_shared here.
  auto session = std::shared_ptr<DetInferenceSession>(new DetInferenceSession(std::move(*model)));
  log_line("[DetInfer] Detection model prepared");
  return session;
}

std::expected<nn::Tensor, std::string> DetInferenceSession::run(const preprocessing::PreprocessedDetInput& input) const {
  log_line("[DetInfer] Running inference with input dims " + number_list(input.tensor.shape()));
  const std::vector<nn::Shape> shapes{{1, 3, input.padded_height, input.padded_width}};
  // The plan is chosen from the padded size but fed the tensor, so the two must agree before
  // either is used.
  if (input.tensor.shape() != shapes[0])
    return std::unexpected("detection input has shape " + number_list(input.tensor.shape()) + " but its padded size is " +
                           number_list(shapes[0]));
  // This lookup only decides whether the line is logged; the plan call below is made either way.
  if (!session_.has_plan(shapes))
    log_line("[DetInfer] Preparing runnable model for dims (" + std::to_string(input.padded_width) + ", " +
             std::to_string(input.padded_height) + ")");
  auto plan = session_.plan(shapes);
  if (!plan) return std::unexpected(plan.error());

  auto outputs = (*plan)->run({input.tensor});
  if (!outputs) return std::unexpected(outputs.error());
  if (outputs->empty()) return std::unexpected(std::string("DBNet model did not return any outputs"));
  const nn::Tensor& out = outputs->front();
  const nn::Shape& s = out.shape();
  if (s.size() != 4)
    return std::unexpected("expected detection output to have 4 dimensions, got " + number_list(s));
  // With all four sizes positive, there is a first plane to take in the step below.
  if (s[0] <= 0 || s[1] <= 0 || s[2] <= 0 || s[3] <= 0)
    return std::unexpected(std::string("DBNet model returned an empty probability map"));

  // Batch 0, channel 0 come first.
  nn::Shape plane{s[2], s[3]};
  // The plane's sizes are copied out first because s still refers to the tensor whose values are
  // moved away here. Moving them avoids copying the whole map.
  nn::Tensor map(std::move(plane), std::move(outputs->front()).take_values());
  log_line("[DetInfer] Inference complete, output dims " + number_list(map.shape()));
  return map;
}

// The height comes before the width in the shape, the reverse of the parameter order.
std::expected<void, std::string> DetInferenceSession::warm_up(uint32_t padded_width, uint32_t padded_height) const {
  return session_.warm_up({{1, 3, padded_height, padded_width}});
}

}  // namespace deltaread::detection
