// Plans: shape inference and constant folding for concrete input shapes, a schedule of kernels,
// and an arena layout for the intermediate tensors.
#include <omp.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <unordered_map>

#include "nn/ops/util.hpp"
#include "nn/plan_impl.hpp"
#include "nn/scratch.hpp"

namespace nn::detail {
namespace {

// Turns a graph and concrete input shapes into a runnable plan. make_plan calls build_plan, which
// walks the nodes in order, gives tensors slots, evaluates nodes whose results are already known
// and adds a kernel step for the others; it then drops unneeded steps and packs the intermediates
// into one arena. Nodes name their tensors while steps use slot indices, so a node can be planned
// only after whatever produces its inputs. A BatchTrace filled along the way tells make_plan
// whether a second plan, built for a single image, can stand in for the batch.
std::string kind_name(const Node& n) {
  std::string k = n.op;
  for (const auto& p : n.post) {
    // Indexed directly by p.kind, so the order here must follow the numbering of the post-op
    // kinds. A Conv with a Relu fused into it is reported as Conv+Relu.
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

// What building a plan finds out about the images of a batch (see batch_axes.hpp).
struct BatchTrace {
  int64_t images = 0;      // the batch's size, when it is traced
  bool separable = false;  // nothing so far mixes the images
  struct Named {
    Shape shape;
    int batch = kNoBatch;
    bool from_batch_size = false;
  };
  std::unordered_map<std::string, Named> named;  // every named tensor
};

// The plan for one image does what the batch's plan does to each image: every tensor has the
// batch's shape with one image on the batch axis, and every constant that does not come from
// the batch's shape is the same.
bool same_per_image(const BatchTrace& batch, const BatchTrace& one) {
  // Both traces hold every name that got a slot, so a differing count means the two plans resolved
  // different tensors.
  if (batch.named.size() != one.named.size()) return false;
  for (const auto& [name, t] : batch.named) {
    auto it = one.named.find(name);
    if (it == one.named.end()) return false;
    const BatchTrace::Named& u = it->second;
    if (t.batch == kNoBatch) {
      // Only shapes are compared here. A constant that came from the batch's size may differ in
      // shape and value between the two plans, so it is let through.
      if (!t.from_batch_size && t.shape != u.shape) return false;
      continue;
    }
    Shape want = t.shape;
    // With 8 images, [8,3,32,32] must become [1,3,32,32]. The axis comes from the batch's trace
    // alone, because the one-image trace leaves the outputs of its steps at kNoBatch.
    want[t.batch] /= batch.images;
    if (u.shape != want) return false;
  }
  return true;
}

// Known values computed from tensors of a batch (a Shape): true when they come from the batch's
// shape. Only a Shape is known per image.
bool trace_folded(BatchTrace& trace, const std::vector<Slot>& slots, const Node& n, const std::vector<int>& in_slots) {
  // batched means an input holds the images themselves, sized that an input is a constant already
  // derived from the batch's shape. Either one marks the results, so the mark passes on from a
  // Shape through whatever is folded after it.
  bool batched = false, sized = false;
  for (int s : in_slots)
    if (s >= 0) {
      batched = batched || slots[s].batch != kNoBatch;
      sized = sized || slots[s].from_batch_size;
    }
  if (batched && n.op != "Shape") trace.separable = false;
  return batched || sized;
}

// The batch axes of a step's outputs. An operator that can mix the images, or a value from the
// batch's shape used as anything but a size, stops the tracing: the batch then runs whole.
std::vector<int> trace_step(BatchTrace& trace, const std::vector<Slot>& slots, const Node& n, const CompileCtx& c,
                            const std::vector<int>& in_slots) {
  std::vector<int> out(n.outputs.size(), kNoBatch);
  // Also the way out for the one-image build, whose trace has images = 1 and needs no axes.
  if (trace.images <= 1 || !trace.separable) return out;
  std::vector<int> axis;
  for (size_t j = 0; j < in_slots.size(); ++j) {
    const int s = in_slots[j];
    axis.push_back(s >= 0 ? slots[s].batch : kNoBatch);
    // A size may change with the number of images without changing what happens to each image. The
    // same number used as data would give other results in a plan for one image.
    if (s >= 0 && slots[s].from_batch_size && !reads_as_sizes(n, j)) trace.separable = false;
  }
  std::vector<Shape> shapes;
  for (const auto& o : c.out) shapes.push_back(o.shape);
  // Reached only by nodes that still need a step, so a folded output here is one of several. Its
  // link to the batch is not followed, and tracing stops.
  for (const auto& f : c.folded)
    if (f) trace.separable = false;
  auto axes = batch_axes_of(n, c.opset, c.in, axis, shapes, trace.images);
  if (!axes || axes->size() != out.size()) {
    trace.separable = false;
    return out;
  }
  return *axes;
}

// Works in three stages: plan every node into slots, steps and storages; walk the steps backwards
// to drop the unneeded ones; then compute lifetimes and offsets from the steps that remain. The
// trace is filled as a side result, and its separable flag can only be cleared here, never set.
std::expected<std::shared_ptr<PlanImpl>, std::string> build_plan(std::shared_ptr<const Shared> shared,
                                                                 const std::vector<Shape>& input_shapes, BatchTrace& trace) {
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
  // Slots carry only the raw data pointer. This map leads back to the Value, which compile and
  // evaluate_node need; an alias of a constant keeps the pointer and so still finds it.
  std::unordered_map<const void*, const Value*> value_of;  // constant data -> its value
  // The slot borrows the data. The Value must be owned by the graph or by plan->folded for as long
  // as the slot is read.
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
    // An empty declaration puts no constraint on the input. Otherwise the rank must match, and so
    // must each dimension with a fixed size; the other dimensions accept what the caller gives.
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
    // Set for a single image as well, where images is 1. Zero means the inputs do not agree on a
    // leading size, and no axis is marked.
    if (trace.images > 0) sl.batch = 0;
    plan->slots.push_back(sl);
    slot_of[g.inputs[k]] = static_cast<int>(plan->slots.size() - 1);
  }
  // Inputs and computed tensors are found first. A graph constant gets its slot when it is first
  // read and is then shared by later readers; -1 means the name has no value yet.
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
  // A blocked layout can need more bytes than its elements, so its size comes from the descriptor.
  // A plain f32 tensor of shape [1,3,4,4] takes 48 * 4 = 192 bytes.
  auto new_storage = [&](Slot& sl) {
    Storage s;
    s.bytes = sl.md.is_zero() ? numel(sl.shape) * static_cast<int64_t>(dtype_size(sl.type))
                              : static_cast<int64_t>(sl.md.get_size());
    plan->storages.push_back(s);
    sl.storage = static_cast<int>(plan->storages.size() - 1);
  };
  // A blocked tensor in plain layout, made once per tensor by a reorder step.
  std::unordered_map<int, int> plain_of;
  // Absent inputs (-1) and plain tensors come back unchanged. The reorder step is appended at
  // once, which puts it ahead of the step being planned; later readers of the same tensor reuse
  // its result.
  auto to_plain = [&](int s) -> int {
    if (s < 0 || plan->slots[s].md.is_zero()) return s;
    auto it = plain_of.find(s);
    if (it != plain_of.end()) return it->second;
    Slot sl;
    sl.type = plan->slots[s].type;
    sl.shape = plan->slots[s].shape;
    sl.batch = plan->slots[s].batch;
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

  // A std::function because it calls itself for the parts of a node that has to be unfused. A node
  // ends in one of four ways: split into parts, turned into constants, made an alias of its input,
  // or appended as a step.
  std::function<std::expected<void, std::string>(const Node&)> plan_node = [&](const Node& n) -> std::expected<void, std::string> {
    const OpDef* def = find_op(n.op);
    if (!def) return std::unexpected("unsupported operator " + n.op + " " + n.where());
    std::vector<int> in_slots;
    for (const auto& name : n.inputs) {
      // An empty name is an omitted optional input. It keeps its place as -1, since kernels find
      // their inputs by position.
      int s = -1;
      if (!name.empty()) {
        s = lookup(name);
        if (s < 0) return std::unexpected(n.op + " " + n.where() + " reads '" + name + "', which has no value");
      }
      in_slots.push_back(s);
    }
    // Stays true for a node without inputs, which is therefore evaluated now rather than on each
    // run.
    bool all_const = true;
    for (int s : in_slots)
      if (s >= 0 && plan->slots[s].where != Slot::constant) all_const = false;
    // Operators that cannot read blocked layouts get their inputs converted; an aware one may
    // still ask for plain inputs, and is then compiled again.
    std::optional<CompileCtx> cc;
    CompileResult kernel;
    // The first attempt offers blocked inputs to layout-aware operators. If need_plain comes back,
    // the second converts the inputs and compiles again; asking once more is an error.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!def->layout_aware || attempt == 1)
        for (int& s : in_slots) s = to_plain(s);
      // A fresh context for each attempt, so no outputs or flags of a rejected one survive. The
      // cast lets compile fill the weight cache that all plans of the model share.
      cc.emplace(CompileCtx{n, g.opset, const_cast<WeightCache*>(&shared->weights), {}, {}, false, {}});
      for (int s : in_slots) {
        TensorInfo t;
        if (s >= 0) {
          const Slot& sl = plan->slots[s];
          t.present = true;
          t.type = sl.type;
          t.shape = sl.shape;
          t.md = sl.md;
          // Lets compile read the contents of shape-like inputs, not just their types and shapes.
          if (sl.where == Slot::constant) t.constant = value_of[sl.cptr];
        }
        cc->in.push_back(std::move(t));
      }
      cc->out.resize(n.outputs.size());
      cc->folded.resize(n.outputs.size());
      kernel = def->compile(*cc);
      if (!kernel) return std::unexpected(kernel.error());
      // The fused node cannot run on these inputs, so its parts are planned in its place. They
      // find their tensors by name in the same slot_of map. A reorder already added for the fused
      // node goes away with the unneeded steps if no part uses it.
      if (cc->unfuse) {
        if (!n.unfused) return std::unexpected(n.op + " " + n.where() + ": no kernel for these inputs");
        for (const Node& part : *n.unfused)
          if (auto r = plan_node(part); !r) return r;
        return {};
      }
      // Comes before any storage is sized, so that the byte counts computed later start from
      // element counts that were checked.
      if (auto shapes = check_output_shapes(n, *cc); !shapes) return std::unexpected(shapes.error());
      if (!cc->need_plain) break;
      if (attempt == 1) return std::unexpected(n.op + " " + n.where() + ": no kernel for these inputs");
    }
    CompileCtx& c = *cc;
    bool all_folded = true;
    // Unnamed outputs do not count, as nothing can read them.
    for (size_t j = 0; j < n.outputs.size(); ++j)
      if (!n.outputs[j].empty() && !c.folded[j]) all_folded = false;
    if (all_folded || all_const) {
      std::vector<std::shared_ptr<Value>> vals;
      if (all_folded) {
        vals = c.folded;
      } else {
        std::vector<ValuePtr> ins;
        // These pointers own nothing: the aliasing constructor is given an empty owner. That is
        // enough because evaluate_node uses them only during the call and the Values outlive it.
        for (int s : in_slots) ins.push_back(s < 0 ? nullptr : std::shared_ptr<const Value>(std::shared_ptr<const Value>{}, value_of[plan->slots[s].cptr]));
        auto r = evaluate_node(n, g.opset, const_cast<WeightCache&>(shared->weights), ins);
        if (!r) return std::unexpected(r.error());
        vals = std::move(*r);
      }
      const bool sized = trace_folded(trace, plan->slots, n, in_slots);
      for (size_t j = 0; j < n.outputs.size(); ++j) {
        if (n.outputs[j].empty()) continue;
        // The plan takes ownership first, because the slot made next holds only a pointer into
        // this Value.
        plan->folded.push_back(vals[j]);
        const int id = const_slot(vals[j].get());
        plan->slots[id].from_batch_size = sized;
        slot_of[n.outputs[j]] = id;
      }
      return {};
    }
    const std::vector<int> out_axes = trace_step(trace, plan->slots, n, c, in_slots);
    Step st;
    st.in = in_slots;
    for (size_t j = 0; j < n.outputs.size(); ++j) {
      // Unnamed outputs get a slot and storage too, since the kernel expects a buffer at each
      // position.
      Slot sl;
      sl.type = c.out[j].type;
      sl.shape = c.out[j].shape;
      sl.md = c.out[j].md;
      sl.batch = out_axes[j];
      if (c.folded[j]) {
        plan->folded.push_back(c.folded[j]);
        sl.where = Slot::constant;
        sl.cptr = c.folded[j]->raw();
        value_of[sl.cptr] = c.folded[j].get();
      }
      if (c.alias && j == 0) {
        // This reference is valid only until the push_back below, which may move the slots.
        // Sharing the storage index makes a read through the alias extend the life of the original
        // buffer.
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
    // A successful compile may leave the kernel empty when the outputs are folded or aliased.
    // Those cases have returned by now, so a step must have one.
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
    // Outputs are handed out in plain layout, so a blocked one gets a final reorder.
    plan->outputs.push_back(to_plain(s));
    const Slot& out = plan->slots[plan->outputs.back()];
    // Each image has to write its own part of every output, which needs a known batch axis and a
    // result that a step computes.
    if (out.batch == kNoBatch || out.where != Slot::arena) trace.separable = false;
  }
  for (const auto& [name, s] : slot_of) {
    const Slot& sl = plan->slots[s];
    trace.named[name] = {sl.shape, sl.batch, sl.from_batch_size};
  }

  // Drop steps nothing needs, then work out lifetimes.
  std::vector<bool> needed(plan->slots.size(), false);
  for (int s : plan->outputs) needed[s] = true;
  // Aliases share storage: a needed alias keeps its storage's producer.
  std::vector<bool> storage_needed(plan->storages.size(), false);
  for (int s : plan->outputs)
    if (plan->slots[s].storage >= 0) storage_needed[plan->slots[s].storage] = true;
  std::vector<Step> kept;
  // Backwards, so that every reader of a tensor has been seen before the step that writes it.
  for (size_t k = plan->steps.size(); k-- > 0;) {
    Step& st = plan->steps[k];
    bool use = false;
    // The storage test catches a result that is read only through an alias: the alias's slot is
    // marked, not the one this step writes, but both name the same storage.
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
  // A storage still at -1 after the next loop is written by no remaining step and gets no place in
  // the arena.
  for (auto& s : plan->storages) s.first = -1;
  const int end = static_cast<int>(plan->steps.size());
  for (int k = 0; k < end; ++k) {
    for (int s : plan->steps[k].out) {
      const int st = plan->slots[s].storage;
      // Life begins at the first writer and covers at least that step, so an output nobody reads
      // still has room of its own while the kernel runs.
      if (st >= 0 && plan->storages[st].first < 0) plan->storages[st].first = plan->storages[st].last = k;
    }
    for (int s : plan->steps[k].in) {
      if (s < 0) continue;
      const int st = plan->slots[s].storage;
      // The last step is included. A tensor written by step 2 and read by step 5 is live for 2 to
      // 5, and what step 5 writes cannot land on it.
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
    // Equal sizes fall back to the index, which keeps the layout the same from build to build.
    return plan->storages[a].bytes != plan->storages[b].bytes ? plan->storages[a].bytes > plan->storages[b].bytes : a < b;
  });
  std::vector<int> placed;
  std::vector<std::pair<int64_t, int64_t>> busy;
  for (int id : order) {
    Storage& s = plan->storages[id];
    // Rounded up to kAlign, so 100 bytes take 128 and every offset stays a multiple of 64.
    const int64_t size = (s.bytes + kAlign - 1) / kAlign * kAlign;
    busy.clear();
    for (int p : placed) {
      const Storage& o = plan->storages[p];
      if (o.first <= s.last && s.first <= o.last)
        busy.push_back({o.offset, o.offset + (o.bytes + kAlign - 1) / kAlign * kAlign});
    }
    std::sort(busy.begin(), busy.end());
    int64_t off = 0;
    // Takes the first gap that is wide enough. With [0,128) and [256,384) busy, 128 bytes go to
    // offset 128, while 192 bytes do not fit there and go to 384. The max is needed because busy
    // ranges may overlap when their owners are not live together.
    for (const auto& [b, e] : busy) {
      if (off + size <= b) break;
      off = std::max(off, e);
    }
    s.offset = off;
    plan->arena_bytes = std::max(plan->arena_bytes, off + size);
    placed.push_back(id);
  }
  return plan;
}
}  // namespace

// Inputs are constants in plain layout, with null for an omitted one. The node is compiled as for
// a plan, but its outputs go into Values of their own instead of an arena.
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
  // There is no splitting into parts here, so a fused node that cannot run whole is an error.
  if (c.unfuse) return std::unexpected(n.op + " " + n.where() + ": no kernel for constant inputs of these shapes");
  std::vector<std::shared_ptr<Value>> out(n.outputs.size());
  if (c.alias) {
    // A copy, because the input is const and may have other readers; only the shape changes.
    // Outputs after the first stay null.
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
  // The kernel is empty when compile already folded the results.
  if (*k && writes) {
    // The same mutex that PlanImpl::run takes, so this does not overlap with a running plan.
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
  // A batch, when every input is one: the same number of images first in each.
  BatchTrace trace;
  // Shapes [8,3,32,32] and [8,10] make a batch of 8. A scalar input, differing first sizes or no
  // inputs at all give 0, and the plan then runs whole.
  trace.images = input_shapes.empty() || input_shapes[0].empty() ? 0 : input_shapes[0][0];
  for (const Shape& s : input_shapes)
    if (s.empty() || s[0] != trace.images) trace.images = 0;
  trace.separable = trace.images > 1;
  auto plan = build_plan(shared, input_shapes, trace);
  if (!plan) return std::unexpected(plan.error());
  if (!trace.separable) return std::shared_ptr<Plan>(*plan);
  std::vector<Shape> one_shapes = input_shapes;
  for (Shape& s : one_shapes) s[0] = 1;
  // separable stays false, so this build records names and shapes without following axes.
  BatchTrace one_trace;
  one_trace.images = 1;
  auto one = build_plan(shared, one_shapes, one_trace);
  // Failing to build for one image is not an error: the batch's plan is complete and is used as it
  // is.
  if (!one || !same_per_image(trace, one_trace)) return std::shared_ptr<Plan>(*plan);
  PlanImpl& p = **plan;
  p.image = std::move(*one);
  // The slots and outputs stay, as run_images reads the output shapes and batch axes from them.
  // Slots of folded constants must not be read any more, since their data goes with folded.
  p.steps.clear();
  p.storages.clear();
  p.folded.clear();
  p.arena_bytes = 0;
  return std::shared_ptr<Plan>(*plan);
}

}  // namespace nn::detail
