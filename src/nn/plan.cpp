// Plans: shape inference and constant folding for concrete input shapes, a schedule of kernels,
// and an arena layout for the intermediate tensors.
#include "nn/plan.hpp"

#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "nn/ops/util.hpp"
#include "nn/scratch.hpp"

namespace nn::detail {
namespace {

constexpr int64_t kAlign = 64;

struct Slot {
  enum Where { arena, constant, graph_input } where = arena;
  DType type = DType::f32;
  Shape shape;
  const void* cptr = nullptr;  // constant data
  int input = -1;              // graph input index
  int storage = -1;            // arena storage (shared by aliases)
  dnnl::memory::desc md;       // blocked layout, or zero for plain
};

struct Storage {
  int64_t bytes = 0;
  int first = 0, last = 0;  // steps during which it must stay intact
  int64_t offset = 0;
};

struct Step {
  std::unique_ptr<Kernel> kernel;
  std::vector<int> in, out;
  int kind = 0;  // index into PlanImpl::kinds_
  double flops = 0;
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

  const std::vector<Shape>& input_shapes() const override { return shapes; }

  std::expected<std::vector<Tensor>, std::string> run(const std::vector<Tensor>& inputs, RunOptions options) override;
  std::string profile_report() const override;
  double flops() const override;

 private:
  mutable std::mutex mu_;
  std::vector<double> prof_ms_;
  std::vector<int> prof_count_;
  double prof_total_ = 0;
  bool profiled_ = false;
};

std::expected<std::vector<Tensor>, std::string> PlanImpl::run(const std::vector<Tensor>& inputs, RunOptions options) {
  if (inputs.size() != shapes.size())
    return std::unexpected("the plan takes " + std::to_string(shapes.size()) + " inputs, got " + std::to_string(inputs.size()));
  for (size_t k = 0; k < inputs.size(); ++k)
    if (inputs[k].shape() != shapes[k])
      return std::unexpected("input " + std::to_string(k) + " has shape " + shape_str(inputs[k].shape()) +
                             " but the plan was made for " + shape_str(shapes[k]));
  RunGuard guard(run_mutex());
  ArenaPool::Block arena = shared->arenas.take(static_cast<size_t>(std::max<int64_t>(arena_bytes, kAlign)));
  if (!arena.mem) return std::unexpected(std::string("out of memory for the intermediate tensors"));
  char* base = static_cast<char*>(arena.mem.get());
  auto ptr = [&](int s) -> void* {
    const Slot& sl = slots[s];
    switch (sl.where) {
      case Slot::constant: return const_cast<void*>(sl.cptr);
      case Slot::graph_input: return const_cast<float*>(inputs[sl.input].data());
      default: return base + storages[sl.storage].offset;
    }
  };
  omp_set_num_threads(thread_count());
  dnnl::stream stream(cpu_engine());
  RunCtx ctx{&stream};
  std::vector<double> times(options.profile ? kinds.size() : 0, 0.0);
  std::vector<int> counts(times.size(), 0);
  std::vector<const void*> in;
  std::vector<void*> out;
  using clock = std::chrono::steady_clock;
  const auto t_start = clock::now();
  for (const Step& st : steps) {
    in.clear();
    out.clear();
    for (int s : st.in) in.push_back(s < 0 ? nullptr : ptr(s));
    for (int s : st.out) out.push_back(s < 0 ? nullptr : ptr(s));
    if (options.profile) {
      const auto t0 = clock::now();
      st.kernel->run(ctx, in.data(), out.data());
      stream.wait();
      times[st.kind] += std::chrono::duration<double, std::milli>(clock::now() - t0).count();
      ++counts[st.kind];
    } else {
      st.kernel->run(ctx, in.data(), out.data());
    }
  }
  stream.wait();
  std::vector<Tensor> result;
  for (int s : outputs) {
    const Slot& sl = slots[s];
    Tensor t = Tensor::uninitialized(sl.shape);
    const void* p = ptr(s);
    if (t.size() == 0) {
      // an empty output has no buffer to copy into
    } else if (sl.type == DType::f32) {
      std::memcpy(t.data(), p, static_cast<size_t>(t.size()) * 4);
    } else {
      const int64_t* q = static_cast<const int64_t*>(p);
      for (int64_t k = 0; k < t.size(); ++k) t.data()[k] = static_cast<float>(q[k]);
    }
    result.push_back(std::move(t));
  }
  shared->arenas.give(std::move(arena));
  if (options.profile) {
    std::lock_guard lock(mu_);
    prof_ms_ = std::move(times);
    prof_count_ = std::move(counts);
    prof_total_ = std::chrono::duration<double, std::milli>(clock::now() - t_start).count();
    profiled_ = true;
  }
  return result;
}

double PlanImpl::flops() const {
  double f = 0;
  for (const Step& st : steps) f += st.flops;
  return f;
}

std::string PlanImpl::profile_report() const {
  std::lock_guard lock(mu_);
  if (!profiled_) return "no profiled run yet\n";
  std::vector<size_t> order(kinds.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return prof_ms_[a] > prof_ms_[b]; });
  double sum = 0;
  for (double t : prof_ms_) sum += t;
  std::vector<double> kind_flops(kinds.size(), 0.0);
  for (const Step& st : steps) kind_flops[st.kind] += st.flops;
  // Achieved GFLOP/s of the kinds that compute (a FLOP per nanosecond is a GFLOP/s).
  auto rate = [](double flops, double ms) {
    char b[32] = "";
    if (flops > 0 && ms > 0) std::snprintf(b, sizeof b, " %8.1f GFLOP/s", flops / (ms * 1e6));
    return std::string(b);
  };
  std::string r;
  char line[256];
  for (size_t k : order) {
    if (!prof_count_[k]) continue;
    std::snprintf(line, sizeof line, "%-28s %5d runs %10.3f ms %5.1f%%%s\n", kinds[k].c_str(), prof_count_[k], prof_ms_[k],
                  sum > 0 ? 100.0 * prof_ms_[k] / sum : 0.0, rate(kind_flops[k], prof_ms_[k]).c_str());
    r += line;
  }
  std::snprintf(line, sizeof line, "%-28s %5zu steps %9.3f ms (wall %.3f ms, arena %.1f MB)\n", "total", steps.size(), sum,
                prof_total_, static_cast<double>(arena_bytes) / 1048576.0);
  r += line;
  std::snprintf(line, sizeof line, "%-28s %.3f GFLOP in %.3f ms wall:%s\n", "arithmetic", flops() / 1e9, prof_total_,
                rate(flops(), prof_total_).c_str());
  r += line;
  return r;
}

std::string kind_name(const Node& n) {
  std::string k = n.op;
  for (const auto& p : n.post) {
    static const char* names[] = {"Relu", "Clip", "Linear", "Sigmoid", "Swish", "HardSwish"};
    k += "+";
    k += names[p.kind];
  }
  return k;
}

// Sizes that come from the file (shape tensors, scales) must give tensors a plan can hold.
std::expected<void, std::string> check_output_shapes(const Node& n, const CompileCtx& c) {
  for (const auto& o : c.out)
    if (!checked_numel(o.shape))
      return std::unexpected(n.op + " " + n.where() + " gives a tensor of shape " + shape_str(o.shape) +
                             ", which is too large");
  return {};
}

}  // namespace

std::expected<std::vector<std::shared_ptr<Value>>, std::string> evaluate_node(const Node& n, int opset,
                                                                              WeightCache& weights,
                                                                              const std::vector<ValuePtr>& inputs) {
  const OpDef* def = find_op(n.op);
  if (!def) return std::unexpected("unsupported operator " + n.op + " " + n.where());
  CompileCtx c{n, opset, &weights, {}, {}, false, {}};
  for (const auto& v : inputs) {
    TensorInfo t;
    if (v) {
      t.present = true;
      t.type = v->type;
      t.shape = v->shape;
      t.constant = v.get();
    }
    c.in.push_back(std::move(t));
  }
  c.out.resize(n.outputs.size());
  c.folded.resize(n.outputs.size());
  auto k = def->compile(c);
  if (!k) return std::unexpected(k.error());
  if (auto shapes = check_output_shapes(n, c); !shapes) return std::unexpected(shapes.error());
  if (c.unfuse) return std::unexpected(n.op + " " + n.where() + ": no kernel for constant inputs of these shapes");
  std::vector<std::shared_ptr<Value>> out(n.outputs.size());
  if (c.alias) {
    auto v = std::make_shared<Value>(*inputs[0]);
    v->shape = c.out[0].shape;
    out[0] = v;
    return out;
  }
  std::vector<const void*> in;
  std::vector<void*> o;
  for (const auto& v : inputs) in.push_back(v ? v->raw() : nullptr);
  bool writes = false;  // a kernel whose outputs are all empty has nothing to do (and no buffers to do it in)
  for (size_t j = 0; j < out.size(); ++j) {
    out[j] = c.folded[j] ? c.folded[j] : Value::make(c.out[j].type, c.out[j].shape);
    o.push_back(out[j]->raw());
    if (out[j]->count() > 0) writes = true;
  }
  if (*k && writes) {
    RunGuard guard(run_mutex());
    dnnl::stream stream(cpu_engine());
    RunCtx ctx{&stream};
    (*k)->run(ctx, in.data(), o.data());
    stream.wait();
  }
  return out;
}

std::expected<std::shared_ptr<Plan>, std::string> make_plan(std::shared_ptr<const Shared> shared,
                                                            const std::vector<Shape>& input_shapes) {
  const Graph& g = shared->graph;
  // oneDNN sizes its work split when a primitive is made: make it for the threads that run it.
  omp_set_num_threads(thread_count());
  if (input_shapes.size() != g.inputs.size())
    return std::unexpected("the model takes " + std::to_string(g.inputs.size()) + " inputs, got " +
                           std::to_string(input_shapes.size()) + " shapes");
  auto plan = std::make_shared<PlanImpl>();
  plan->shared = shared;
  plan->shapes = input_shapes;
  std::unordered_map<std::string, int> slot_of;
  std::unordered_map<const void*, const Value*> value_of;  // constant data -> its value
  auto const_slot = [&](const Value* v) {
    Slot s;
    s.where = Slot::constant;
    s.type = v->type;
    s.shape = v->shape;
    s.cptr = v->raw();
    value_of[s.cptr] = v;
    plan->slots.push_back(std::move(s));
    return static_cast<int>(plan->slots.size() - 1);
  };
  for (size_t k = 0; k < g.inputs.size(); ++k) {
    const Shape& s = input_shapes[k];
    for (int64_t d : s)
      if (d < 0) return std::unexpected("input '" + g.inputs[k] + "' has a negative dimension in " + shape_str(s));
    auto it = g.declared.find(g.inputs[k]);
    if (it != g.declared.end() && !it->second.empty()) {
      const auto& dims = it->second;
      if (dims.size() != s.size())
        return std::unexpected("input '" + g.inputs[k] + "' has rank " + std::to_string(dims.size()) + ", got shape " + shape_str(s));
      for (size_t d = 0; d < dims.size(); ++d)
        if (dims[d].fixed && *dims[d].fixed != s[d])
          return std::unexpected("input '" + g.inputs[k] + "' needs size " + std::to_string(*dims[d].fixed) +
                                 " in dimension " + std::to_string(d) + ", got shape " + shape_str(s));
    }
    Slot sl;
    sl.where = Slot::graph_input;
    sl.shape = s;
    sl.input = static_cast<int>(k);
    plan->slots.push_back(sl);
    slot_of[g.inputs[k]] = static_cast<int>(plan->slots.size() - 1);
  }
  auto lookup = [&](const std::string& name) -> int {
    auto it = slot_of.find(name);
    if (it != slot_of.end()) return it->second;
    auto c = g.constants.find(name);
    if (c == g.constants.end()) return -1;
    int s = const_slot(c->second.get());
    slot_of[name] = s;
    return s;
  };
  std::unordered_map<std::string, int> kind_index;
  auto add_kind = [&](const std::string& kn) {
    auto [it, added] = kind_index.emplace(kn, static_cast<int>(plan->kinds.size()));
    if (added) plan->kinds.push_back(kn);
    return it->second;
  };
  auto new_storage = [&](Slot& sl) {
    Storage s;
    s.bytes = sl.md.is_zero() ? numel(sl.shape) * static_cast<int64_t>(dtype_size(sl.type))
                              : static_cast<int64_t>(sl.md.get_size());
    plan->storages.push_back(s);
    sl.storage = static_cast<int>(plan->storages.size() - 1);
  };
  // A blocked tensor in plain layout, made once per tensor by a reorder step.
  std::unordered_map<int, int> plain_of;
  auto to_plain = [&](int s) -> int {
    if (s < 0 || plan->slots[s].md.is_zero()) return s;
    auto it = plain_of.find(s);
    if (it != plain_of.end()) return it->second;
    Slot sl;
    sl.type = plan->slots[s].type;
    sl.shape = plan->slots[s].shape;
    new_storage(sl);
    Step st;
    st.kernel = reorder_kernel(plan->slots[s].md, plain_desc(sl.shape));
    st.in = {s};
    plan->slots.push_back(std::move(sl));
    const int id = static_cast<int>(plan->slots.size() - 1);
    st.out = {id};
    st.kind = add_kind("Reorder");
    plan->steps.push_back(std::move(st));
    plain_of[s] = id;
    return id;
  };

  std::function<std::expected<void, std::string>(const Node&)> plan_node = [&](const Node& n) -> std::expected<void, std::string> {
    const OpDef* def = find_op(n.op);
    if (!def) return std::unexpected("unsupported operator " + n.op + " " + n.where());
    std::vector<int> in_slots;
    for (const auto& name : n.inputs) {
      int s = -1;
      if (!name.empty()) {
        s = lookup(name);
        if (s < 0) return std::unexpected(n.op + " " + n.where() + " reads '" + name + "', which has no value");
      }
      in_slots.push_back(s);
    }
    bool all_const = true;
    for (int s : in_slots)
      if (s >= 0 && plan->slots[s].where != Slot::constant) all_const = false;
    // Operators that cannot read blocked layouts get their inputs converted; an aware one may
    // still ask for plain inputs, and is then compiled again.
    std::optional<CompileCtx> cc;
    CompileResult kernel;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!def->layout_aware || attempt == 1)
        for (int& s : in_slots) s = to_plain(s);
      cc.emplace(CompileCtx{n, g.opset, const_cast<WeightCache*>(&shared->weights), {}, {}, false, {}});
      for (int s : in_slots) {
        TensorInfo t;
        if (s >= 0) {
          const Slot& sl = plan->slots[s];
          t.present = true;
          t.type = sl.type;
          t.shape = sl.shape;
          t.md = sl.md;
          if (sl.where == Slot::constant) t.constant = value_of[sl.cptr];
        }
        cc->in.push_back(std::move(t));
      }
      cc->out.resize(n.outputs.size());
      cc->folded.resize(n.outputs.size());
      kernel = def->compile(*cc);
      if (!kernel) return std::unexpected(kernel.error());
      if (cc->unfuse) {
        if (!n.unfused) return std::unexpected(n.op + " " + n.where() + ": no kernel for these inputs");
        for (const Node& part : *n.unfused)
          if (auto r = plan_node(part); !r) return r;
        return {};
      }
      if (auto shapes = check_output_shapes(n, *cc); !shapes) return std::unexpected(shapes.error());
      if (!cc->need_plain) break;
      if (attempt == 1) return std::unexpected(n.op + " " + n.where() + ": no kernel for these inputs");
    }
    CompileCtx& c = *cc;
    bool all_folded = true;
    for (size_t j = 0; j < n.outputs.size(); ++j)
      if (!n.outputs[j].empty() && !c.folded[j]) all_folded = false;
    if (all_folded || all_const) {
      std::vector<std::shared_ptr<Value>> vals;
      if (all_folded) {
        vals = c.folded;
      } else {
        std::vector<ValuePtr> ins;
        for (int s : in_slots) ins.push_back(s < 0 ? nullptr : std::shared_ptr<const Value>(std::shared_ptr<const Value>{}, value_of[plan->slots[s].cptr]));
        auto r = evaluate_node(n, g.opset, const_cast<WeightCache&>(shared->weights), ins);
        if (!r) return std::unexpected(r.error());
        vals = std::move(*r);
      }
      for (size_t j = 0; j < n.outputs.size(); ++j) {
        if (n.outputs[j].empty()) continue;
        plan->folded.push_back(vals[j]);
        slot_of[n.outputs[j]] = const_slot(vals[j].get());
      }
      return {};
    }
    Step st;
    st.in = in_slots;
    for (size_t j = 0; j < n.outputs.size(); ++j) {
      Slot sl;
      sl.type = c.out[j].type;
      sl.shape = c.out[j].shape;
      sl.md = c.out[j].md;
      if (c.folded[j]) {
        plan->folded.push_back(c.folded[j]);
        sl.where = Slot::constant;
        sl.cptr = c.folded[j]->raw();
        value_of[sl.cptr] = c.folded[j].get();
      }
      if (c.alias && j == 0) {
        const Slot& src = plan->slots[in_slots[0]];
        sl.where = src.where;
        sl.cptr = src.cptr;
        sl.input = src.input;
        sl.storage = src.storage;
        sl.md = src.md;
      } else if (sl.where == Slot::arena) {
        new_storage(sl);
      }
      plan->slots.push_back(std::move(sl));
      const int id = static_cast<int>(plan->slots.size() - 1);
      st.out.push_back(id);
      if (!n.outputs[j].empty()) slot_of[n.outputs[j]] = id;
    }
    if (c.alias) return {};  // nothing to run: the output is the input seen with another shape
    st.kernel = std::move(*kernel);
    st.flops = c.flops;
    if (!st.kernel) return std::unexpected(n.op + " " + n.where() + ": no kernel");
    st.kind = add_kind(kind_name(n));
    plan->steps.push_back(std::move(st));
    return {};
  };
  for (const Node& n : g.nodes)
    if (auto r = plan_node(n); !r) return std::unexpected(r.error());
  for (const auto& name : g.outputs) {
    int s = lookup(name);
    if (s < 0) return std::unexpected("graph output '" + name + "' has no value");
    plan->outputs.push_back(to_plain(s));
  }

  // Drop steps nothing needs, then work out lifetimes.
  std::vector<bool> needed(plan->slots.size(), false);
  for (int s : plan->outputs) needed[s] = true;
  // Aliases share storage: a needed alias keeps its storage's producer.
  std::vector<bool> storage_needed(plan->storages.size(), false);
  for (int s : plan->outputs)
    if (plan->slots[s].storage >= 0) storage_needed[plan->slots[s].storage] = true;
  std::vector<Step> kept;
  for (size_t k = plan->steps.size(); k-- > 0;) {
    Step& st = plan->steps[k];
    bool use = false;
    for (int s : st.out) use = use || needed[s] || (plan->slots[s].storage >= 0 && storage_needed[plan->slots[s].storage]);
    if (!use) continue;
    for (int s : st.in) {
      if (s < 0) continue;
      needed[s] = true;
      if (plan->slots[s].storage >= 0) storage_needed[plan->slots[s].storage] = true;
    }
    kept.push_back(std::move(st));
  }
  std::reverse(kept.begin(), kept.end());
  plan->steps = std::move(kept);
  for (auto& s : plan->storages) s.first = -1;
  const int end = static_cast<int>(plan->steps.size());
  for (int k = 0; k < end; ++k) {
    for (int s : plan->steps[k].out) {
      const int st = plan->slots[s].storage;
      if (st >= 0 && plan->storages[st].first < 0) plan->storages[st].first = plan->storages[st].last = k;
    }
    for (int s : plan->steps[k].in) {
      if (s < 0) continue;
      const int st = plan->slots[s].storage;
      if (st >= 0) plan->storages[st].last = std::max(plan->storages[st].last, k);
    }
  }
  for (int s : plan->outputs)
    if (plan->slots[s].storage >= 0) plan->storages[plan->slots[s].storage].last = end;

  // Place storages: largest first, at the lowest offset that overlaps no live neighbour.
  std::vector<int> order;
  for (size_t k = 0; k < plan->storages.size(); ++k)
    if (plan->storages[k].first >= 0) order.push_back(static_cast<int>(k));
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return plan->storages[a].bytes != plan->storages[b].bytes ? plan->storages[a].bytes > plan->storages[b].bytes : a < b;
  });
  std::vector<int> placed;
  std::vector<std::pair<int64_t, int64_t>> busy;
  for (int id : order) {
    Storage& s = plan->storages[id];
    const int64_t size = (s.bytes + kAlign - 1) / kAlign * kAlign;
    busy.clear();
    for (int p : placed) {
      const Storage& o = plan->storages[p];
      if (o.first <= s.last && s.first <= o.last)
        busy.push_back({o.offset, o.offset + (o.bytes + kAlign - 1) / kAlign * kAlign});
    }
    std::sort(busy.begin(), busy.end());
    int64_t off = 0;
    for (const auto& [b, e] : busy) {
      if (off + size <= b) break;
      off = std::max(off, e);
    }
    s.offset = off;
    plan->arena_bytes = std::max(plan->arena_bytes, off + size);
    placed.push_back(id);
  }
  return std::shared_ptr<Plan>(plan);
}

namespace {
struct PoolRegistry {
  std::mutex mu;
  std::vector<ArenaPool*> live;
};
PoolRegistry& pools() {
  static PoolRegistry* r = new PoolRegistry;  // never destroyed, like the models it serves
  return *r;
}
}  // namespace

ArenaPool::ArenaPool() {
  std::lock_guard lock(pools().mu);
  pools().live.push_back(this);
}

ArenaPool::~ArenaPool() {
  std::lock_guard lock(pools().mu);
  auto& live = pools().live;
  live.erase(std::find(live.begin(), live.end(), this));
}

void ArenaPool::clear() {
  std::vector<Block> gone;
  {
    std::lock_guard lock(mu_);
    gone.swap(kept_);
  }
}

void release_arena_pools() {
  std::lock_guard lock(pools().mu);
  for (ArenaPool* p : pools().live) p->clear();
}

ArenaPool::Block ArenaPool::take(size_t bytes) {
  {
    std::lock_guard lock(mu_);
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->bytes >= bytes && (best == kept_.end() || it->bytes < best->bytes)) best = it;
    if (best != kept_.end()) {
      Block b = std::move(*best);
      kept_.erase(best);
      return b;
    }
  }
  // Room to grow: the next picture's plan is often a little larger.
  const size_t with_room = bytes + bytes / 4;
  return {Buffer(large_alloc(with_room)), with_room};
}

void ArenaPool::give(Block b) {
  std::lock_guard lock(mu_);
  kept_.push_back(std::move(b));
  if (kept_.size() > kKept) {
    auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const Block& x, const Block& y) { return x.bytes < y.bytes; });
    kept_.erase(smallest);
  }
}

}  // namespace nn::detail
