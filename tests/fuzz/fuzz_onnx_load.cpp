// The ONNX loader on untrusted bytes: parsing, validation and graph optimisation. A model that
// loads and declares small concrete input shapes also gets a plan, which checks every attribute
// and shape the file claims.
#include <vector>

#include "nn/nn.hpp"

namespace {

// The declared concrete shape of every input, when each holds at most a few thousand values.
std::optional<std::vector<nn::Shape>> small_input_shapes(const nn::Model& model) {
  std::vector<nn::Shape> shapes;
  for (const auto& id : model.inputs()) {
    auto declared = model.declared_shape(id);
    if (!declared) return std::nullopt;
    nn::Shape shape;
    int64_t count = 1;
    for (const auto& dim : *declared) {
      if (!dim.fixed || *dim.fixed < 1 || *dim.fixed > 4096) return std::nullopt;
      count *= *dim.fixed;
      if (count > 4096) return std::nullopt;
      shape.push_back(*dim.fixed);
    }
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nn::set_num_threads(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto model = nn::Model::load_from_memory(std::span<const unsigned char>(data, size));
  if (!model) return 0;
  if (auto shapes = small_input_shapes(*model)) (void)model->plan(*shapes);
  return 0;
}
