// The public Model: loading, declared shapes and plans.
#include <omp.h>

#include <fstream>

#include "nn/plan.hpp"

namespace nn {

std::expected<Model, std::string> Model::load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::unexpected("cannot open " + path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return std::unexpected("cannot read " + path);
  auto m = load_from_memory(bytes);
  if (!m) return std::unexpected(path + ": " + m.error());
  return m;
}

std::expected<Model, std::string> Model::load_from_memory(std::span<const unsigned char> bytes) {
  // Exceptions thrown while parsing or optimising, running out of memory for example, come back as
  // an error string like the other failures.
  try {
    auto g = detail::parse_model(bytes.data(), bytes.size());
    if (!g) return std::unexpected(g.error());
    // Applies to the parallel regions this thread starts from here on, so it comes before
    // optimize_graph.
    omp_set_num_threads(detail::thread_count());
    auto impl = std::make_shared<Impl>();
    impl->shared = std::make_shared<detail::Shared>();
    impl->shared->graph = std::move(*g);
    // The graph is already in the Shared that plan() later hands to make_plan. The Model is built
    // only once this step has succeeded.
    auto opt = detail::optimize_graph(impl->shared->graph, impl->shared->weights);
    if (!opt) return std::unexpected(opt.error());
    Model m;
    m.impl_ = std::move(impl);
    return m;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot load the model: ") + e.what());
  }
}

const std::vector<std::string>& Model::inputs() const { return impl_->shared->graph.inputs; }
const std::vector<std::string>& Model::outputs() const { return impl_->shared->graph.outputs; }

std::optional<std::vector<Dim>> Model::declared_shape(const std::string& id) const {
  const auto& d = impl_->shared->graph.declared;
  auto it = d.find(id);
  // parse_model makes an entry only where the file gives a shape, so a declared rank 0 shape is an
  // empty list, not nullopt.
  if (it == d.end()) return std::nullopt;
  return it->second;
}

std::expected<std::shared_ptr<Plan>, std::string> Model::plan(const std::vector<Shape>& input_shapes) const {
  try {
    return detail::make_plan(impl_->shared, input_shapes);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot prepare the plan: ") + e.what());
  }
}

}  // namespace nn
