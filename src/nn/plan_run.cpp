// Running a plan: its steps on an arena, or a batch as runs of its plan for one image.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "nn/ops/util.hpp"
#include "nn/plan_impl.hpp"
#include "nn/scratch.hpp"

namespace nn::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Executes plans and reports their times. PlanImpl::run checks the inputs, takes an arena from the
// shared pool and either executes the steps itself or lets run_images execute the one-image plan
// for each image. Both ways go through execute and then copy_outputs, which must happen before the
// arena is given back, because results live in it until they are copied. Times are collected per
// operator kind and kept for profile_report until the next profiled run.
double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// At least one unit even for a plan without intermediates: 0 gives 64 and 100 gives 128. A null
// block can thus be taken to mean out of memory.
size_t aligned(int64_t bytes) { return static_cast<size_t>((std::max<int64_t>(bytes, kAlign) + kAlign - 1) / kAlign * kAlign); }

}  // namespace

// Leaves the plan unchanged and writes intermediates only under base, so run_images can call it
// from several threads, each with its own arena part, stream and times.
void PlanImpl::execute(char* base, const void* const* inputs, RunCtx& ctx, StepTimes* times) const {
  // An omitted tensor becomes null and keeps its position in the kernel's argument list.
  auto ptr = [&](int s) -> void* {
    if (s < 0) return nullptr;
    const Slot& sl = slots[s];
    switch (sl.where) {
      case Slot::constant: return const_cast<void*>(sl.cptr);
      case Slot::graph_input: return const_cast<void*>(inputs[sl.input]);
      default: return base + storages[sl.storage].offset;
    }
  };
  // OpenMP keeps this setting per calling thread, so it is made on whichever thread runs the
  // steps.
  omp_set_num_threads(thread_count());
  std::vector<const void*> in;
  std::vector<void*> out;
  for (const Step& st : steps) {
    in.clear();
    out.clear();
    for (int s : st.in) in.push_back(ptr(s));
    for (int s : st.out) out.push_back(ptr(s));
    if (times) {
      const auto t0 = Clock::now();
      st.kernel->run(ctx, in.data(), out.data());
      // A stream may still be working when run returns. Waiting here charges the time to this step
      // and not to a later one.
      ctx.stream->wait();
      times->ms[st.kind] += ms_between(t0, Clock::now());
      ++times->count[st.kind];
    } else {
      st.kernel->run(ctx, in.data(), out.data());
    }
  }
  // The results must be complete before copy_outputs reads them.
  ctx.stream->wait();
}

void PlanImpl::copy_outputs(const char* base, const void* const* inputs, float* const* dst, const OutputRows* rows) const {
  for (size_t j = 0; j < outputs.size(); ++j) {
    const Slot& sl = slots[outputs[j]];
    const int64_t count = numel(sl.shape);
    if (count == 0) continue;  // an empty output has no buffer to copy from
    const void* p = sl.where == Slot::constant      ? sl.cptr
                    : sl.where == Slot::graph_input ? inputs[sl.input]
                                                    : base + storages[sl.storage].offset;
    // Without rows the output is one block. For a batch output [2,8,5] with its images on axis 1,
    // each image has 2 rows of 5 values, placed 40 apart.
    const int64_t n = rows ? rows[j].count : 1, len = count / n, stride = rows ? rows[j].stride : len;
    for (int64_t r = 0; r < n; ++r) {
      float* to = dst[j] + r * stride;
      if (sl.type == DType::f32) {
        std::memcpy(to, static_cast<const float*>(p) + r * len, static_cast<size_t>(len) * 4);
      } else {
        // Floats hold integers exactly only up to 2^24 in magnitude; larger ones may be rounded.
        const int64_t* q = static_cast<const int64_t*>(p) + r * len;
        for (int64_t k = 0; k < len; ++k) to[k] = static_cast<float>(q[k]);
      }
    }
  }
}

std::expected<std::vector<Tensor>, std::string> PlanImpl::run(const std::vector<Tensor>& inputs, RunOptions options) {
  if (inputs.size() != shapes.size())
    return std::unexpected("the plan takes " + std::to_string(shapes.size()) + " inputs, got " + std::to_string(inputs.size()));
  for (size_t k = 0; k < inputs.size(); ++k)
    if (inputs[k].shape() != shapes[k])
      return std::unexpected("input " + std::to_string(k) + " has shape " + shape_str(inputs[k].shape()) +
                             " but the plan was made for " + shape_str(shapes[k]));
  // Held for the whole run, so runs and evaluate_node take turns.
  RunGuard guard(run_mutex());
  // The plan that owns the steps also owns the kinds, and the time arrays are indexed by those.
  const PlanImpl& steps_of = image ? *image : *this;
  StepTimes times;
  if (options.profile) {
    times.ms.assign(steps_of.kinds.size(), 0.0);
    times.count.assign(steps_of.kinds.size(), 0);
  }
  StepTimes* prof = options.profile ? &times : nullptr;
  const auto t_start = Clock::now();
  std::vector<Tensor> result;
  ArenaPool::Block arena;
  if (image) {
    try {
      result = run_images(inputs, prof, arena);
    } catch (const std::exception& e) {
      // The arena block is freed on this path instead of going back to the pool.
      return std::unexpected(std::string("a kernel failed: ") + e.what());
    }
    // run_images returns early with this block empty when memory runs out, so its result is not
    // used.
    if (!arena.mem) return std::unexpected(std::string("out of memory for the intermediate tensors"));
  } else {
    arena = shared->arenas.take(aligned(arena_bytes));
    if (!arena.mem) return std::unexpected(std::string("out of memory for the intermediate tensors"));
    char* base = static_cast<char*>(arena.mem.get());
    std::vector<const void*> in;
    for (const Tensor& t : inputs) in.push_back(t.data());
    dnnl::stream stream(cpu_engine());
    RunCtx ctx{&stream};
    execute(base, in.data(), ctx, prof);
    std::vector<float*> dst;
    for (int s : outputs) {
      result.push_back(Tensor::uninitialized(slots[s].shape));
      dst.push_back(result.back().data());
    }
    copy_outputs(base, in.data(), dst.data());
  }
  shared->arenas.give(std::move(arena));
  if (options.profile) {
    // mu_ guards the stored profile against a concurrent profile_report. Each profiled run
    // replaces the previous one.
    std::lock_guard lock(mu_);
    prof_ = std::move(times);
    prof_total_ = ms_between(t_start, Clock::now());
    profiled_ = true;
  }
  return result;
}

// The arena is passed back through the parameter, so that run can detect a failed allocation and
// return the block to the pool.
std::vector<Tensor> PlanImpl::run_images(const std::vector<Tensor>& inputs, StepTimes* times, ArenaPool::Block& arena) {
  std::vector<Tensor> result;
  // An image's part of an output: a run of values in each row before the batch axis.
  std::vector<int64_t> out_each, in_each;
  std::vector<OutputRows> rows;
  for (int s : outputs) {
    const Slot& sl = slots[s];
    result.push_back(Tensor::uninitialized(sl.shape));
    OutputRows r;
    // make_plan keeps a one-image plan only if each output has a batch axis, so sl.batch is valid
    // here. For [2,8,5] on axis 1 with 8 images, count is 2, stride is 40 and each image owns 5
    // values per row. The max avoids dividing by zero when a leading dimension is 0.
    for (int k = 0; k < sl.batch; ++k) r.count *= sl.shape[k];
    r.stride = numel(sl.shape) / std::max<int64_t>(r.count, 1);
    rows.push_back(r);
    out_each.push_back(r.stride / images());
  }
  // Inputs have their images on axis 0, so image i is one contiguous piece starting at i times
  // this size.
  for (const Shape& s : image->shapes) in_each.push_back(numel(s));
  // Images side by side, one thread each, when that keeps most threads busy; otherwise one after
  // another, each on all the threads.
  const int threads = thread_count();
  // With 8 threads, 4 images are spread and 3 are not.
  const bool spread = threads > 1 && 2 * images() >= threads;
  const int workers = spread ? static_cast<int>(std::min<int64_t>(images(), threads)) : 1;
  const size_t each = aligned(image->arena_bytes);
  // One part per worker, not per image: a worker reuses its part for each image it takes.
  arena = shared->arenas.take(each * static_cast<size_t>(workers));
  if (!arena.mem) return result;
  char* base = static_cast<char*>(arena.mem.get());
  std::vector<StepTimes> worker_times;
  // Copies the sizes along with the values, so times must come in zeroed or the sums below would
  // count its contents again.
  if (times) worker_times.assign(static_cast<size_t>(workers), *times);
  auto one = [&](int64_t i, int w, RunCtx& ctx) {
    std::vector<const void*> in;
    for (size_t k = 0; k < inputs.size(); ++k) in.push_back(inputs[k].data() + i * in_each[k]);
    std::vector<float*> dst;
    for (size_t j = 0; j < result.size(); ++j) dst.push_back(result[j].data() + i * out_each[j]);
    char* mine = base + static_cast<size_t>(w) * each;
    image->execute(mine, in.data(), ctx, times ? &worker_times[w] : nullptr);
    image->copy_outputs(mine, in.data(), dst.data(), rows.data());
  };
  if (spread) {
    // An exception may not leave an OpenMP parallel region. Each worker catches its own, the
    // remaining images still run, and the last message is thrown again after the loop.
    std::string error;
#pragma omp parallel for num_threads(workers) schedule(dynamic, 1)
    for (int64_t i = 0; i < images(); ++i) {
      // The images already occupy the threads, so each one's kernels are kept to a single thread.
      const ThreadLimit one_thread(1);
      // Made once per thread and reused for later images and runs.
      thread_local dnnl::stream stream(cpu_engine());
      RunCtx ctx{&stream};
      try {
        one(i, omp_get_thread_num(), ctx);
      } catch (const std::exception& e) {
#pragma omp critical(nn_run_images)
        error = e.what();
      }
    }
    if (!error.empty()) throw std::runtime_error(error);
  } else {
    dnnl::stream stream(cpu_engine());
    RunCtx ctx{&stream};
    for (int64_t i = 0; i < images(); ++i) one(i, 0, ctx);
  }
  if (times)
    for (const StepTimes& w : worker_times)
      for (size_t k = 0; k < w.ms.size(); ++k) {
        // Summed over workers, so the total can exceed the wall time.
        times->ms[k] += w.ms[k];
        times->count[k] += w.count[k];
      }
  return result;
}

// The one-image plan counts a single image, hence the multiplication; the batch's own steps are
// empty then.
double PlanImpl::flops() const {
  if (image) return image->flops() * static_cast<double>(images());
  double f = 0;
  for (const Step& st : steps) f += st.flops;
  return f;
}

std::string PlanImpl::profile_report() const {
  std::lock_guard lock(mu_);
  if (!profiled_) return "no profiled run yet\n";
  const PlanImpl& p = image ? *image : *this;
  const auto& ms = prof_.ms;
  std::vector<size_t> order(p.kinds.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ms[a] > ms[b]; });
  double sum = 0;
  for (double t : ms) sum += t;
  std::vector<double> kind_flops(p.kinds.size(), 0.0);
  // Scaled by the number of images because the measured times cover all of them.
  for (const Step& st : p.steps) kind_flops[st.kind] += st.flops * static_cast<double>(images());
  // Achieved GFLOP/s of the kinds that compute (a FLOP per nanosecond is a GFLOP/s).
  auto rate = [](double flops, double t) {
    char b[32] = "";
    // Milliseconds times 1e6 are nanoseconds: 2e9 FLOP in 100 ms is 20 GFLOP/s. Without work or
    // time the column stays blank.
    if (flops > 0 && t > 0) std::snprintf(b, sizeof b, " %8.1f GFLOP/s", flops / (t * 1e6));
    return std::string(b);
  };
  std::string r;
  char line[256];
  if (image) {
    std::snprintf(line, sizeof line, "%lld images run one by one (side by side when there are threads for them): times "
                  "are summed over the images, rates are per thread\n", static_cast<long long>(images()));
    r += line;
  }
  for (size_t k : order) {
    // A kind is registered while planning, and its steps may have been dropped as unneeded
    // afterwards.
    if (!prof_.count[k]) continue;
    std::snprintf(line, sizeof line, "%-28s %5d runs %10.3f ms %5.1f%%%s\n", p.kinds[k].c_str(), prof_.count[k], ms[k],
                  sum > 0 ? 100.0 * ms[k] / sum : 0.0, rate(kind_flops[k], ms[k]).c_str());
    r += line;
  }
  const double arena_mb = static_cast<double>(image ? image->arena_bytes : arena_bytes) / 1048576.0;
  // sum adds up the step times, while the wall time also covers taking the arena and copying the
  // outputs.
  std::snprintf(line, sizeof line, "%-28s %5zu steps %9.3f ms (wall %.3f ms, arena %.1f MB%s)\n", "total", p.steps.size(), sum,
                prof_total_, arena_mb, image ? " per image" : "");
  r += line;
  std::snprintf(line, sizeof line, "%-28s %.3f GFLOP in %.3f ms wall:%s\n", "arithmetic", flops() / 1e9, prof_total_,
                rate(flops(), prof_total_).c_str());
  r += line;
  return r;
}

}  // namespace nn::detail
