// A plan's parts: slots for the tensors, the steps that compute them, and the arena layout.
// Built by make_plan (plan.cpp), run by plan_run.cpp.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "nn/batch_axes.hpp"
#include "nn/plan.hpp"

namespace nn::detail {

inline constexpr int64_t kAlign = 64;

struct Slot {
  enum Where { arena, constant, graph_input } where = arena;
  DType type = DType::f32;
  Shape shape;
  const void* cptr = nullptr;  // constant data
  int input = -1;              // graph input index
  int storage = -1;            // arena storage (shared by aliases)
  dnnl::memory::desc md;       // blocked layout, or zero for plain
  int batch = kNoBatch;        // the axis that holds the images of a batch
  bool from_batch_size = false;  // a constant computed from the batch's shape
};

struct Storage {
  int64_t bytes = 0;
  int first = 0, last = 0;  // steps during which it must stay intact
  int64_t offset = 0;
};

struct Step {
  std::unique_ptr<Kernel> kernel;
  std::vector<int> in, out;
  int kind = 0;  // index into PlanImpl::kinds
  double flops = 0;
};

// Per-kind times of one run, or of several runs added up.
struct StepTimes {
  std::vector<double> ms;
  std::vector<int> count;
};

class PlanImpl final : public Plan {
 public:
  std::shared_ptr<const Shared> shared;
  std::vector<Shape> shapes;
  std::vector<Slot> slots;
  std::vector<Step> steps;
  std::vector<Storage> storages;
  std::vector<int> outputs;                      // slot per graph output
  std::vector<std::shared_ptr<Value>> folded;    // constants this plan computed
  std::vector<std::string> kinds;                // operator names for the profile
  int64_t arena_bytes = 0;
  // A batch whose images the model keeps apart runs as `images` runs of this plan for one
  // image (steps is then empty): the images spread over the threads, each one's tensors stay in
  // its core's caches from layer to layer, and the numbers do not depend on the thread count.
  std::shared_ptr<PlanImpl> image;
  int64_t images() const { return image ? shapes[0][0] : 1; }

  const std::vector<Shape>& input_shapes() const override { return shapes; }

  std::expected<std::vector<Tensor>, std::string> run(const std::vector<Tensor>& inputs, RunOptions options) override;
  std::string profile_report() const override;
  double flops() const override;

  // The steps on an arena of arena_bytes at `base`, graph inputs at `inputs`; adds the time of
  // each step to `times` when given.
  void execute(char* base, const void* const* inputs, RunCtx& ctx, StepTimes* times) const;
  // The graph outputs, after execute, in plain layout at `dst` (int64 outputs as floats); with
  // `rows`, output j goes as rows[j].count rows rows[j].stride values apart.
  struct OutputRows {
    int64_t count = 1, stride = 0;
  };
  void copy_outputs(const char* base, const void* const* inputs, float* const* dst, const OutputRows* rows = nullptr) const;

 private:
  std::vector<Tensor> run_images(const std::vector<Tensor>& inputs, StepTimes* times, ArenaPool::Block& arena);

  mutable std::mutex mu_;
  StepTimes prof_;
  double prof_total_ = 0;
  bool profiled_ = false;
};

}  // namespace nn::detail
