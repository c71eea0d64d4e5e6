// Session: a model with a bounded cache of plans by input shapes, sliced batch runs, warm-up;
// and the process-wide release of memory kept between runs.
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

#include "nn/plan.hpp"
#include "nn/scratch.hpp"

namespace nn {

// Runs a model through plans cached per exact list of input shapes, with the least recently used
// plan evicted first. run() derives the shapes from the tensors, fetches or builds the plan and
// executes it outside the cache lock. run_slices() cuts a large batch into equal, padded parts so
// that they share one plan, and run_sliced() joins the parts' outputs again. The mutex guards only
// the plan list; the model and the limit are set in the constructor.
struct Session::State {
  Model model;
  size_t max_plans = 1;
  std::mutex mu;
  // Newest first.
  std::list<std::pair<std::vector<Shape>, std::shared_ptr<Plan>>> plans;
};

Session::Session(Model model, size_t max_plans) : state_(std::make_shared<State>()) {
  state_->model = std::move(model);
  // A limit of 0 becomes 1, since plan() would otherwise evict each plan right after inserting it.
  state_->max_plans = std::max<size_t>(max_plans, 1);
}

const Model& Session::model() const { return state_->model; }
size_t Session::max_plans() const { return state_->max_plans; }

size_t Session::cached_plans() const {
  std::lock_guard lock(state_->mu);
  return state_->plans.size();
}

// Unlike plan(), a hit here does not move the entry, so asking has no effect on what is evicted
// next.
bool Session::has_plan(const std::vector<Shape>& input_shapes) const {
  std::lock_guard lock(state_->mu);
  for (const auto& e : state_->plans)
    if (e.first == input_shapes) return true;
  return false;
}

std::expected<std::shared_ptr<Plan>, std::string> Session::plan(const std::vector<Shape>& input_shapes) const {
  State& s = *state_;
  // Held while a missing plan is built too: a second thread asking for the same shapes waits and
  // then finds it cached, but lookups of other shapes wait as well.
  std::lock_guard lock(s.mu);
  for (auto it = s.plans.begin(); it != s.plans.end(); ++it) {
    if (it->first == input_shapes) {
      // Relinks the list node at the front without copying it, which marks the plan as the most
      // recently used.
      s.plans.splice(s.plans.begin(), s.plans, it);
      return s.plans.front().second;
    }
  }
  auto made = s.model.plan(input_shapes);
  if (!made) return made;
  // Only successful plans are cached, so a failing shape is tried again on the next call. Eviction
  // drops just the cache's reference; a caller still running the plan keeps it alive.
  s.plans.emplace_front(input_shapes, *made);
  while (s.plans.size() > s.max_plans) s.plans.pop_back();
  return made;
}

std::expected<std::vector<Tensor>, std::string> Session::run(const std::vector<Tensor>& inputs,
                                                             RunOptions options) const {
  std::vector<Shape> shapes;
  shapes.reserve(inputs.size());
  for (const Tensor& t : inputs) shapes.push_back(t.shape());
  auto p = plan(shapes);
  if (!p) return std::unexpected(p.error());
  return (*p)->run(inputs, options);
}

std::expected<void, std::string> Session::run_slices(const Tensor& batch, int64_t slice, const SliceFn& each) const {
  const Shape& whole = batch.shape();
  // A scalar, a non-positive slice or a batch that already fits runs once under its own shape,
  // without padding. Past this point n is greater than slice, so the division by n is sound.
  if (whole.empty() || slice <= 0 || whole[0] <= slice) {
    auto out = run({batch});
    if (!out) return std::unexpected(out.error());
    return each(0, whole.empty() ? 1 : whole[0], *out);
  }
  const int64_t n = whole[0];
  const int64_t per_image = batch.size() / n;
  Shape part_shape = whole;
  part_shape[0] = slice;
  std::vector<Tensor> part;
  part.push_back(Tensor::uninitialized(part_shape));
  // With n = 10 and slice = 4, first is 0, 4, 8 and real is 4, 4, 2. The last part then gets image
  // 9 copied into rows 2 and 3, and the callback is told that only 2 rows count.
  for (int64_t first = 0; first < n; first += slice) {
    const int64_t real = std::min(slice, n - first);
    float* dst = part[0].data();
    const float* src = batch.data() + first * per_image;
    std::memcpy(dst, src, static_cast<size_t>(real * per_image) * sizeof(float));
    for (int64_t k = real; k < slice; ++k)  // padding: copies of the last real image
      std::memcpy(dst + k * per_image, src + (real - 1) * per_image, static_cast<size_t>(per_image) * sizeof(float));
    auto out = run(part);
    if (!out) return std::unexpected(out.error());
    if (auto ok = each(first, real, *out); !ok) return ok;
  }
  return {};
}

std::expected<std::vector<Tensor>, std::string> Session::run_sliced(const Tensor& batch, int64_t slice,
                                                                    size_t output_batch_axis) const {
  const int64_t n = batch.shape().empty() ? 1 : batch.shape()[0];
  std::vector<Tensor> result;
  auto ok = run_slices(batch, slice, [&](int64_t first, int64_t count, std::vector<Tensor>& out) -> std::expected<void, std::string> {
    // Sliced parts hold at most slice images, fewer than n, so this matches only the unsliced run,
    // whose outputs need no joining.
    if (first == 0 && count == n) {  // one whole run
      result = std::move(out);
      return {};
    }
    // The joined tensors are allocated from the first part's outputs, with the batch axis widened
    // from slice to n.
    if (result.empty()) {
      for (const Tensor& t : out) {
        if (t.shape().size() <= output_batch_axis || t.shape()[output_batch_axis] != slice)
          return std::unexpected("output shape " + detail::shape_str(t.shape()) + " has no batch of " +
                                 std::to_string(slice) + " on axis " + std::to_string(output_batch_axis));
        Shape s = t.shape();
        s[output_batch_axis] = n;
        result.push_back(Tensor::uninitialized(std::move(s)));
      }
    }
    if (out.size() != result.size()) return std::unexpected(std::string("slices gave different outputs"));
    for (size_t k = 0; k < out.size(); ++k) {
      const Shape& s = out[k].shape();
      if (s.size() != result[k].shape().size() || s[output_batch_axis] != slice)
        return std::unexpected(std::string("slices gave outputs of different shapes"));
      // Rows before the batch axis, and values per image after it.
      int64_t outer = 1, inner = 1;
      for (size_t d = 0; d < output_batch_axis; ++d) outer *= s[d];
      for (size_t d = output_batch_axis + 1; d < s.size(); ++d) inner *= s[d];
      // For parts of shape {2, 4, 3} joined on axis 1 with n = 10, first = 8 and count = 2, outer
      // is 2 and inner is 3. Row o = 1 copies 6 floats from offset 12 to offset 54, leaving the
      // padded images behind.
      const float* from = out[k].data();
      float* to = result[k].data();
      for (int64_t o = 0; o < outer; ++o)
        std::memcpy(to + (o * n + first) * inner, from + o * slice * inner, static_cast<size_t>(count * inner) * sizeof(float));
    }
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return result;
}

std::expected<void, std::string> Session::warm_up(const std::vector<Shape>& input_shapes) const {
  auto p = plan(input_shapes);
  if (!p) return std::unexpected(p.error());
  std::vector<Tensor> zeros;
  for (const Shape& s : input_shapes) zeros.emplace_back(s, 0.0f);
  // Runs on zero-filled inputs and discards the outputs; the plan stays cached for the first real
  // run with these shapes.
  auto out = (*p)->run(zeros);
  if (!out) return std::unexpected(out.error());
  return {};
}

void Session::release_arenas() const { state_->model.impl_->shared->arenas.clear(); }

void release_memory() {
  // Waits until no RunGuard is held, so a thread that holds one must not call this.
  std::unique_lock lock(detail::run_mutex());
  detail::release_arena_pools();
  detail::release_scratch();
  // Comes last so that heap memory freed by the calls above can go back to the system too.
  malloc_trim(0);
}

}  // namespace nn
