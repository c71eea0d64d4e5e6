// What follows a convolution becomes part of it: affine steps and batch normalisation go into
// its weights and bias, activations become oneDNN post-ops.
#include <cmath>

#include "nn/graph_edit.hpp"

namespace nn::detail {
namespace {

// oneDNN 2.6's brgemm convolutions compute chains of three or more eltwise post-ops wrongly
// ([linear, hardswish, linear] and [linear, clip, linear] come out off by whole units) while
// chains of two are right. Affine steps right after the convolution go into the weights
// instead, so two post-ops hold the models' patterns (hard swish then an affine step).
constexpr size_t kMaxPostOps = 2;

// One elementary step after a convolution. A linear step carries its factor and offset as one
// value or one per output channel.
struct Elem {
  // A linear step keeps its numbers in s and t and leaves op.a and op.b at 0; the other kinds use
  // op alone.
  PostOp op;
  std::vector<float> s, t;
};

Elem linear(std::vector<float> s, std::vector<float> t) { return {{PostOp::linear}, std::move(s), std::move(t)}; }
// For a clip, a and b are the lower and upper bound; the other activations made here leave them at
// 0.
Elem act(PostOp::Kind k, float a = 0, float b = 0) { return {{k, a, b}, {}, {}}; }

// Output channels of a Conv or ConvTranspose with constant float weights, else 0.
int64_t out_channels(const Graph& g, const Node& conv) {
  const Value* w = const_of(g, conv.inputs[1]);
  // A rank below 3 leaves no kernel dimension after the two channel dimensions.
  if (!w || w->type != DType::f32 || w->shape.size() < 3) return 0;
  if (conv.op == "Conv") return w->shape[0];
  const int64_t group = conv.attr_i("group", 1);
  if (group < 1 || w->shape[0] % group) return 0;
  // Dimension 1 of ConvTranspose weights counts the outputs of one group, so weights [8, 3, 2, 2]
  // with group 2 give 6 channels.
  return w->shape[1] * group;
}

// An omitted bias shows either as a short input list or as an empty name.
bool has_bias(const Node& conv) { return conv.inputs.size() > 2 && !conv.inputs[2].empty(); }

// The values of a constant that broadcasts over an output of rank `rank` along dimension 1
// only ([m,1,1], [1,m,1,1], [1,1,1,1], a scalar), or nothing.
std::optional<std::vector<float>> channel_values(const Graph& g, const std::string& name, int64_t m, size_t rank) {
  const Value* v = const_of(g, name);
  // A constant of higher rank than the output would add dimensions to the result, which the
  // convolution cannot do.
  if (!v || v->type != DType::f32 || v->shape.size() > rank) return std::nullopt;
  // Missing leading dimensions become 1, as in broadcasting. With rank 4 and m = 8, [8,1,1]
  // becomes [1,8,1,1] and is accepted, while [8] becomes [1,1,1,8] and is refused because it
  // varies along the last dimension.
  Shape s = v->shape;
  while (s.size() < rank) s.insert(s.begin(), 1);
  for (size_t k = 0; k < rank; ++k)
    if (k != 1 && s[k] != 1) return std::nullopt;
  if (s[1] != 1 && s[1] != m) return std::nullopt;
  return v->f;
}

// A single value stands for every channel, so factors and offsets of either size are read the same
// way.
float at(const std::vector<float>& v, int64_t o) { return v.size() == 1 ? v[0] : v[static_cast<size_t>(o)]; }

// y * s + t per output channel, folded into the weights and bias.
void fold_into_weights(Graph& g, Node& conv, int64_t m, const std::vector<float>& s, const std::vector<float>& t) {
  const Value* w = const_of(g, conv.inputs[1]);
  const Value* b = has_bias(conv) ? const_of(g, conv.inputs[2]) : nullptr;
  // The weights are copied rather than changed in place, since another node may read the same
  // constant.
  auto nw = std::make_shared<Value>(*w);
  auto nb = Value::make(DType::f32, {m});
  if (conv.op == "Conv") {
    // Conv weights are [M, C_in / group, kernel...], so each output channel owns one run of `per`
    // consecutive values.
    const int64_t per = w->count() / m;
    for (int64_t o = 0; o < m; ++o)
      for (int64_t j = 0; j < per; ++j) nw->f[o * per + j] *= at(s, o);
  } else {
    // [C_in, M / group, kernel...]: input channel ci feeds outputs of its own group.
    const int64_t cin = w->shape[0], mg = w->shape[1], per = w->count() / (cin * mg);
    // m / mg is the number of groups, so cg is the number of input channels in each.
    const int64_t cg = cin / (m / mg);
    for (int64_t ci = 0; ci < cin; ++ci)
      for (int64_t oj = 0; oj < mg; ++oj) {
        // ci / cg is the group and oj the output within it. With cin = 4, mg = 3 and m = 6 there
        // are two groups of two inputs, so ci = 3, oj = 2 scales by the factor of output 1 * 3 + 2
        // = 5.
        const float f = at(s, ci / cg * mg + oj);
        for (int64_t j = 0; j < per; ++j) nw->f[(ci * mg + oj) * per + j] *= f;
      }
  }
  // (w * x + b) * s + t equals (w * s) * x + (b * s + t), so the old bias is scaled before the
  // offset is added: b = 2, s = 3, t = 1 gives 7. Without a bias only the offset remains.
  for (int64_t o = 0; o < m; ++o) nb->f[o] = (b ? b->f[o] * at(s, o) : 0.0f) + at(t, o);
  // The keys come from the current output name. The caller renames the output after each match, so
  // a later fold into the same convolution gets keys of its own.
  const std::string base = conv.outputs[0];
  g.constants[base + ".fused_w"] = nw;
  g.constants[base + ".fused_b"] = nb;
  // Makes room for the bias when the convolution had only two inputs.
  conv.inputs.resize(3);
  conv.inputs[1] = base + ".fused_w";
  conv.inputs[2] = base + ".fused_b";
}

// The post-ops and the affine step bound for the weights, as the steps after a convolution
// are taken one by one.
struct Pending {
  // Starts as a copy of the convolution's own post-ops, so a refused match leaves the node
  // untouched.
  std::vector<PostOp> post;
  std::vector<float> s, t;  // empty when nothing goes into the weights
  int64_t m = 0;
  bool into_weights = false;  // the weights and bias are constants that can take an affine step

  // Adds one step after those already taken, or returns false when it fits nowhere. An earlier
  // step of the same match may already be recorded by then, so on false the caller must throw the
  // whole Pending away.
  bool take(const Elem& e) {
    if (e.op.kind == PostOp::linear) {
      // The weights act before every post-op, so an affine step can go into them only while no
      // post-op has been taken; after a relu it would scale the wrong side of the activation.
      if (post.empty() && into_weights) {
        // Starts from the identity, factor 1 and offset 0, for each of the m channels.
        if (s.empty()) s.assign(static_cast<size_t>(m), 1.0f), t.assign(static_cast<size_t>(m), 0.0f);
        for (int64_t o = 0; o < m; ++o) {
          s[o] *= at(e.s, o);
          // The later step also scales the earlier offset: y * 2 + 1 followed by * 3 + 4 is y * 6
          // + 7.
          t[o] = t[o] * at(e.s, o) + at(e.t, o);
        }
        return true;
      }
      // A linear post-op holds one factor and one offset, so a step that differs by channel can go
      // only into the weights.
      if (e.s.size() != 1 || e.t.size() != 1) return false;
      if (!post.empty() && post.back().kind == PostOp::linear) {
        PostOp& q = post.back();
        // Two linear post-ops in a row combine into one by the same rule, which keeps the chain
        // short. This comes before the length check because it adds no entry.
        q = {PostOp::linear, e.s[0] * q.a, e.s[0] * q.b + e.t[0]};
        return true;
      }
      if (post.size() >= kMaxPostOps) return false;
      post.push_back({PostOp::linear, e.s[0], e.t[0]});
      return true;
    }
    // Activations cannot be merged, so each needs a free place in the chain.
    if (post.size() >= kMaxPostOps) return false;
    post.push_back(e.op);
    return true;
  }
};

// A match of the nodes after a convolution's output: the steps, the nodes they replace and
// the tensor that becomes the convolution's output.
struct Match {
  std::vector<Elem> elems;
  // Indices into g.nodes, valid until the caller drops nodes at the end of its pass.
  std::vector<size_t> nodes;
  std::string out;
};

struct Scan {
  // The references are to data of the current pass: once nodes are dropped, the indices in readers
  // no longer fit and a new Scan is needed.
  const Graph& g;
  const std::unordered_map<std::string, std::vector<size_t>>& readers;
  const std::set<std::string>& outs;
  int64_t m;
  size_t rank;

  // Readers that a single float value passes through unchanged in count.
  bool single_reader(const std::string& name) const {
    // A graph output is refused even with one reader, because its value must still exist after the
    // fusion.
    auto it = readers.find(name);
    return !outs.count(name) && it != readers.end() && it->second.size() == 1;
  }

  std::optional<std::pair<float, float>> clip_bounds(const Node& n) const {
    float lo = -INFINITY, hi = INFINITY;
    // Before opset 11 the bounds are attributes; from then on they are inputs 1 and 2. An omitted
    // bound stays infinite, while one that is not a known scalar gives nullopt, as a post-op needs
    // its numbers now.
    if (g.opset < 11) return std::pair{n.attr_f("min", lo), n.attr_f("max", hi)};
    for (size_t j = 1; j < n.inputs.size() && j < 3; ++j) {
      if (n.inputs[j].empty()) continue;
      auto v = scalar_of(g, n.inputs[j]);
      if (!v) return std::nullopt;
      (j == 1 ? lo : hi) = *v;
    }
    return std::pair{lo, hi};
  }

  std::optional<Match> one(const std::string& x, size_t r) const;
  std::optional<Match> swish(const std::string& x, size_t a, size_t b) const;
  std::optional<Match> hardswish(const std::string& x, size_t a, size_t b) const;
};

// The single reader of x: an activation, an affine step or a batch normalisation.
std::optional<Match> Scan::one(const std::string& x, size_t r) const {
  const Node& n = g.nodes[r];
  // The convolution takes over a single output name, so a node with more outputs cannot be
  // absorbed.
  if (n.outputs.size() != 1) return std::nullopt;
  Match mt{{}, {r}, n.outputs[0]};
  if (n.op == "Relu") {
    mt.elems = {act(PostOp::relu)};
  } else if (n.op == "Sigmoid") {
    mt.elems = {act(PostOp::sigmoid)};
  } else if (n.op == "HardSigmoid") {
    // clip(alpha * x + beta, 0, 1) is written as two steps. With the defaults, x = 1 gives 0.7 and
    // x = 3 gives 1.1, clipped to 1. The linear half can go into the weights if no post-op
    // precedes it.
    mt.elems = {linear({n.attr_f("alpha", 0.2f)}, {n.attr_f("beta", 0.5f)}), act(PostOp::clip, 0.0f, 1.0f)};
  } else if (n.op == "Clip") {
    auto b = clip_bounds(n);
    if (!b) return std::nullopt;
    // With a lower bound of 0 and no upper bound the clip is a relu.
    if (b->first == 0.0f && b->second == INFINITY) mt.elems = {act(PostOp::relu)};
    else mt.elems = {act(PostOp::clip, b->first, b->second)};
  } else if (n.op == "Mul" || n.op == "Add") {
    const std::string& other = n.inputs[0] == x ? n.inputs[1] : n.inputs[0];
    // x * x and x + x have no constant operand, so they are not affine steps.
    if (other == x) return std::nullopt;
    // The operand must be a constant: the result moves up to the convolution's place, where a
    // computed operand might not be ready yet.
    auto v = channel_values(g, other, m, rank);
    if (!v) return std::nullopt;
    mt.elems = {n.op == "Mul" ? linear(*v, {0.0f}) : linear({1.0f}, *v)};
  } else if (n.op == "Sub" || n.op == "Div") {
    const bool first = n.inputs[0] == x;
    const std::string& other = first ? n.inputs[1] : n.inputs[0];
    if (other == x) return std::nullopt;
    auto v = scalar_of(g, other);
    if (!v) return std::nullopt;
    // x - v is x * 1 - v, and v - x is x * -1 + v. Division works only with x on top, as a factor
    // 1 / v; v / x is not affine.
    if (n.op == "Sub") mt.elems = {first ? linear({1.0f}, {-*v}) : linear({-1.0f}, {*v})};
    else if (first) mt.elems = {linear({1.0f / *v}, {0.0f})};
    else return std::nullopt;
  } else if (n.op == "BatchNormalization") {
    if (n.inputs.size() != 5 || n.inputs[0] != x) return std::nullopt;
    const Value* p[4];
    for (int j = 0; j < 4; ++j) {
      p[j] = const_of(g, n.inputs[j + 1]);
      // Each of scale, offset, mean and variance needs exactly one value per output channel.
      if (!p[j] || p[j]->type != DType::f32 || p[j]->count() != m) return std::nullopt;
    }
    const float eps = n.attr_f("epsilon", 1e-5f);
    std::vector<float> s(static_cast<size_t>(m)), t(static_cast<size_t>(m));
    for (int64_t c = 0; c < m; ++c) {
      // scale * (x - mean) / sqrt(var + eps) + offset is rewritten as x * s + t. Leaving eps
      // aside, scale 2, offset 1, mean 3 and variance 4 give s = 1 and t = -2, so x = 5 gives 3
      // either way.
      s[c] = p[0]->f[c] / std::sqrt(p[3]->f[c] + eps);
      t[c] = p[1]->f[c] - p[2]->f[c] * s[c];
    }
    mt.elems = {linear(std::move(s), std::move(t))};
  } else {
    return std::nullopt;
  }
  return mt;
}

// Sigmoid(x) read only by Mul(x, Sigmoid(x)).
std::optional<Match> Scan::swish(const std::string& x, size_t a, size_t b) const {
  const Node& sg = g.nodes[a];
  const Node& mul = g.nodes[b];
  if (sg.op != "Sigmoid" || mul.op != "Mul") return std::nullopt;
  const std::string& s = sg.outputs[0];
  // The sigmoid's own value vanishes in the fusion, so nothing but the Mul may read it.
  if (!single_reader(s)) return std::nullopt;
  // Mul is commutative, so x and its sigmoid may stand in either order.
  if (!((mul.inputs[0] == x && mul.inputs[1] == s) || (mul.inputs[1] == x && mul.inputs[0] == s))) return std::nullopt;
  return Match{{act(PostOp::swish)}, {a, b}, mul.outputs[0]};
}

// Mul(x, Clip(Add(x, 3), 0, 6)) then Div by 6 (or Mul by 1/6).
std::optional<Match> Scan::hardswish(const std::string& x, size_t a, size_t b) const {
  const Node& add = g.nodes[a];
  const Node& mul = g.nodes[b];
  if (add.op != "Add" || mul.op != "Mul") return std::nullopt;
  auto three = scalar_of(g, add.inputs[0] == x ? add.inputs[1] : add.inputs[0]);
  if (!three || *three != 3.0f) return std::nullopt;
  const std::string& t = add.outputs[0];
  // Every value between x and the final result must have one reader, since none of them exists
  // after the fusion.
  if (!single_reader(t)) return std::nullopt;
  const size_t ci = readers.at(t)[0];
  const Node& clip = g.nodes[ci];
  if (clip.op != "Clip") return std::nullopt;
  std::optional<std::pair<float, float>> bounds;
  if (g.opset < 11 || clip.inputs.size() >= 3) bounds = clip_bounds(clip);
  if (!bounds || bounds->first != 0.0f || bounds->second != 6.0f) return std::nullopt;
  const std::string& c = clip.outputs[0];
  // The clip must feed the very Mul that also reads x; another Mul would make a different
  // function.
  if (!single_reader(c) || readers.at(c)[0] != b) return std::nullopt;
  if (!((mul.inputs[0] == x && mul.inputs[1] == c) || (mul.inputs[1] == x && mul.inputs[0] == c))) return std::nullopt;
  const std::string& mo = mul.outputs[0];
  if (!single_reader(mo)) return std::nullopt;
  const size_t di = readers.at(mo)[0];
  const Node& div = g.nodes[di];
  float scale = 0;
  if (div.op == "Div" && div.inputs[0] == mo) {
    auto v = scalar_of(g, div.inputs[1]);
    // scale is the closing factor times 6, so it is 1 for a Div by 6 and for a Mul by 1/6. It
    // stays 0 when the last node has another form, and the check below then refuses the match.
    if (v) scale = 6.0f / *v;
  } else if (div.op == "Mul") {
    auto v = scalar_of(g, div.inputs[0] == mo ? div.inputs[1] : div.inputs[0]);
    if (v) scale = 6.0f * *v;
  }
  // The small tolerance admits a 1/6 that was rounded when stored as a float.
  if (scale == 0 || std::abs(scale - 1.0f) > 1e-7f) return std::nullopt;
  return Match{{act(PostOp::hardswish)}, {a, ci, b, di}, div.outputs[0]};
}

}  // namespace

// Each convolution absorbs the steps after it one match at a time until none fits. For Conv,
// BatchNormalization, Relu, Mul by 2, Add 1, the normalisation goes into the weights, the Relu
// becomes a post-op, and the Mul and Add merge into one linear post-op with factor 2 and offset 1.
// That fills both places, so a following Sigmoid stays a node.
void fuse_into_convolutions(Graph& g) {
  bool changed = true;
  while (changed) {
    changed = false;
    // Rebuilt in each pass, because dropping nodes shifts the indices it holds.
    const auto readers = readers_of(g);
    const std::set<std::string> outs(g.outputs.begin(), g.outputs.end());
    std::vector<bool> drop(g.nodes.size(), false);
    for (size_t k = 0; k < g.nodes.size(); ++k) {
      Node& conv = g.nodes[k];
      if (drop[k] || (conv.op != "Conv" && conv.op != "ConvTranspose")) continue;
      const int64_t m = out_channels(g, conv);
      if (m == 0) continue;
      const Value* bias = has_bias(conv) ? const_of(g, conv.inputs[2]) : nullptr;
      // Having no bias is fine, since folding makes one. A bias that is computed, or not m floats,
      // rules the weights out, and affine steps can then only be post-ops.
      const bool into_weights = !has_bias(conv) || (bias && bias->type == DType::f32 && bias->count() == m);
      // The weights have the same rank as the output, [N, M, spatial...], so their rank serves for
      // the broadcast checks.
      const Scan scan{g, readers, outs, m, const_of(g, conv.inputs[1])->shape.size()};
      for (;;) {
        // A copy, because the output name is overwritten when a match is taken.
        const std::string x = conv.outputs[0];
        // A graph output must keep the value it has here, so nothing after it may be absorbed.
        if (outs.count(x)) break;
        std::vector<size_t> live;
        if (auto it = readers.find(x); it != readers.end())
          for (size_t r : it->second)
            if (!drop[r]) live.push_back(r);
        std::optional<Match> mt;
        if (live.size() == 1) {
          mt = scan.one(x, live[0]);
        } else if (live.size() == 2) {
          // The two readers can be listed in either order, and both patterns need to know which
          // one is the Mul, so each assignment is tried.
          for (int flip = 0; flip < 2 && !mt; ++flip) {
            const size_t a = live[flip], b = live[1 - flip];
            mt = scan.swish(x, a, b);
            if (!mt) mt = scan.hardswish(x, a, b);
          }
        }
        if (!mt) break;
        Pending p{conv.post, {}, {}, m, into_weights};
        bool ok = true;
        // All steps of a match must fit or none is used: a HardSigmoid after one activation finds
        // room for its linear half but not for its clip, and is left as a node.
        for (const Elem& e : mt->elems) ok = ok && p.take(e);
        if (!ok) break;
        if (!p.s.empty()) fold_into_weights(g, conv, m, p.s, p.t);
        conv.post = std::move(p.post);
        for (size_t r : mt->nodes) drop[r] = true;
        // The convolution now produces the last absorbed node's output under its old name, so
        // later readers need no change and the loop goes on from there.
        conv.outputs[0] = mt->out;
        changed = true;
      }
    }
    drop_nodes(g, drop);
  }
}

// Rewrites x + x * s as x * (s + 1) by changing the two nodes in place: the Mul becomes the Add of
// 1 and the Add becomes the Mul. With x = 4 and s = 0.5 both forms give 6. No node is added or
// removed, so the indices in producer stay valid.
void merge_scaled_residuals(Graph& g) {
  const Uses uses(g);
  const auto producer = producers(g);
  for (Node& add : g.nodes) {
    if (add.op != "Add" || add.inputs.size() != 2 || add.outputs.size() != 1) continue;
    for (int j = 0; j < 2; ++j) {
      // Copies, as add.inputs is replaced below while both names are still needed.
      const std::string x = add.inputs[1 - j], mo = add.inputs[j];
      auto p = producer.find(mo);
      // The name mo goes on to hold s + 1 instead of x * s, so no other reader may depend on it.
      if (p == producer.end() || !uses.single(mo)) continue;
      Node& mul = g.nodes[p->second];
      if (mul.op != "Mul" || mul.inputs.size() != 2 || x == mo) continue;
      const int xi = mul.inputs[0] == x ? 0 : mul.inputs[1] == x ? 1 : -1;
      if (xi < 0) continue;
      const std::string s = mul.inputs[1 - xi];
      // A gate in (0, 1): a float tensor computed from x, as in squeeze-and-excitation.
      auto q = producer.find(s);
      if (s == x || q == producer.end() || (g.nodes[q->second].op != "HardSigmoid" && g.nodes[q->second].op != "Sigmoid"))
        continue;
      const std::string one = mo + ".one";
      // An empty shape makes a scalar with one element, which broadcasts to the gate whatever its
      // shape.
      auto v = Value::make(DType::f32, {});
      v->f[0] = 1.0f;
      g.constants[one] = v;
      mul.op = "Add";
      mul.inputs = {s, one};
      add.op = "Mul";
      add.inputs = {x, mo};
      break;
    }
  }
}

// Turns a * b + r into one node with inputs a, b, r. When r comes from a nearest Resize read only
// here, that is absorbed too: r is replaced by the Resize's source, and its remaining inputs
// follow at the end.
void fuse_scaled_adds(Graph& g) {
  const Uses uses(g);
  const auto producer = producers(g);
  std::vector<bool> drop(g.nodes.size(), false);
  for (size_t k = 0; k < g.nodes.size(); ++k) {
    Node& add = g.nodes[k];
    if (add.op != "Add" || add.inputs.size() != 2 || add.outputs.size() != 1) continue;
    for (int j = 0; j < 2; ++j) {
      const std::string& mo = add.inputs[j];
      const std::string& r = add.inputs[1 - j];
      auto p = producer.find(mo);
      // A Mul already taken by an earlier fusion, or read elsewhere as well, must stay out; so
      // must an Add of a value to itself.
      if (mo == r || p == producer.end() || drop[p->second] || !uses.single(mo)) continue;
      const Node& mul = g.nodes[p->second];
      // Only products of two different computed tensors qualify; squares and scalings by a
      // constant are left as they are.
      if (mul.op != "Mul" || mul.inputs.size() != 2 || mul.outputs.size() != 1 || mul.inputs[0] == mul.inputs[1] ||
          const_of(g, mul.inputs[0]) || const_of(g, mul.inputs[1]))
        continue;
      Node fused;
      fused.op = "glyphtide.ScaleAdd";
      fused.name = add.name;
      fused.index = add.index;
      fused.inputs = {mul.inputs[0], mul.inputs[1], r};
      fused.outputs = add.outputs;
      std::vector<size_t> parts{p->second};
      auto q = producer.find(r);
      if (q != producer.end() && !drop[q->second] && uses.single(r)) {
        const Node& rs = g.nodes[q->second];
        // An absent mode means nearest. Other modes blend neighbouring values and are not
        // absorbed.
        if (rs.op == "Resize" && rs.inputs.size() >= 2 && rs.outputs.size() == 1 && rs.attr_s("mode", "nearest") == "nearest") {
          fused.inputs[2] = rs.inputs[0];
          fused.inputs.insert(fused.inputs.end(), rs.inputs.begin() + 1, rs.inputs.end());
          Attr one;
          one.kind = AttrKind::i;
          one.i = 1;
          // Tells the fused operator that input 2 still has to be resized and that inputs from 3
          // on belong to the Resize.
          fused.attrs["resize"] = one;
          for (const char* a : {"mode", "coordinate_transformation_mode", "nearest_mode"})
            if (rs.has(a)) fused.attrs[a] = rs.attrs.at(a);
          parts.push_back(q->second);
        }
      }
      replace_with_fused(g, drop, std::move(parts), add, std::move(fused));
      // One Add takes one Mul. With two candidates the first input wins and the other product
      // stays as the plain operand r.
      break;
    }
  }
  drop_nodes(g, drop);
}

// Each input of a Concat along axis 1 may be a plain tensor, a Mul, a nearest Resize, or a Resize
// of a Mul. These are flattened into one input list, and the "parts" attribute says how to cut it
// up again.
void fuse_scaled_concat(Graph& g) {
  const Uses uses(g);
  const auto producer = producers(g);
  std::vector<bool> drop(g.nodes.size(), false);
  // The node making `name` when it is an op of `op` read only there and not yet taken.
  auto single_from = [&](const std::string& name, const char* op) -> const Node* {
    auto p = producer.find(name);
    if (p == producer.end() || drop[p->second] || !uses.single(name)) return nullptr;
    const Node& n = g.nodes[p->second];
    return n.op == op && n.outputs.size() == 1 ? &n : nullptr;
  };
  for (size_t k = 0; k < g.nodes.size(); ++k) {
    Node& cat = g.nodes[k];
    if (cat.op != "Concat" || cat.inputs.size() < 2 || cat.outputs.size() != 1 || cat.attr_i("axis", 0) != 1) continue;
    Node fused;
    fused.op = "glyphtide.ScaleConcat";
    fused.name = cat.name;
    fused.index = cat.index;
    fused.outputs = cat.outputs;
    std::vector<int64_t> part_kinds;
    std::vector<size_t> parts;
    std::set<std::string> seen;
    bool any = false, ok = true;
    for (size_t p = 0; p < cat.inputs.size() && ok; ++p) {
      const std::string& t = cat.inputs[p];
      // A tensor listed twice, or an omitted one, rules out the whole Concat. What this round
      // still collects is then thrown away, since nodes are marked as dropped only on replacement.
      ok = !t.empty() && seen.insert(t).second;
      std::string x = t;
      std::vector<std::string> extra;
      const Node* rs = single_from(x, "Resize");
      if (rs && (rs->inputs.size() < 2 || rs->attr_s("mode", "nearest") != "nearest")) rs = nullptr;
      if (rs) {
        // Looks through the Resize, so that the Mul search below starts at its source.
        x = rs->inputs[0];
        extra.assign(rs->inputs.begin() + 1, rs->inputs.end());
        // Each part may have its own Resize settings, so the names carry the part's position, as
        // in "mode_2".
        for (const char* a : {"mode", "coordinate_transformation_mode", "nearest_mode"})
          if (rs->has(a)) fused.attrs[std::string(a) + "_" + std::to_string(p)] = rs->attrs.at(a);
        parts.push_back(producer.at(t));
      }
      const Node* mul = single_from(x, "Mul");
      if (mul && (mul->inputs.size() != 2 || mul->inputs[0] == mul->inputs[1] || const_of(g, mul->inputs[0]) ||
                  const_of(g, mul->inputs[1])))
        mul = nullptr;
      if (mul) {
        parts.push_back(producer.at(x));
        fused.inputs.push_back(mul->inputs[0]);
        fused.inputs.push_back(mul->inputs[1]);
      } else {
        fused.inputs.push_back(x);
      }
      fused.inputs.insert(fused.inputs.end(), extra.begin(), extra.end());
      // Three numbers per part: product or not, resized or not, and how many Resize inputs follow.
      // Resize(Mul(a, b)) with two further inputs, then a plain c, gives inputs a, b, the two, c
      // and the numbers 1, 1, 2, 0, 0, 0.
      part_kinds.insert(part_kinds.end(), {mul ? 1 : 0, rs ? 1 : 0, static_cast<int64_t>(extra.size())});
      any = any || mul || rs;
    }
    // With nothing to absorb, the plain Concat is kept.
    if (!ok || !any) continue;
    Attr a;
    a.kind = AttrKind::ints;
    a.ints = part_kinds;
    fused.attrs["parts"] = a;
    replace_with_fused(g, drop, std::move(parts), cat, std::move(fused));
  }
  drop_nodes(g, drop);
}

// Joins two ConvTranspose nodes in a row when both have constant weights and the tensor between
// them has no other reader, as it does not exist afterwards.
void fuse_conv_transpose_pairs(Graph& g) {
  const Uses uses(g);
  const auto producer = producers(g);
  std::vector<bool> drop(g.nodes.size(), false);
  for (size_t k = 0; k < g.nodes.size(); ++k) {
    Node& b = g.nodes[k];
    if (b.op != "ConvTranspose" || b.inputs.size() < 2 || b.outputs.size() != 1 || !const_of(g, b.inputs[1])) continue;
    auto p = producer.find(b.inputs[0]);
    if (p == producer.end() || drop[p->second] || !uses.single(b.inputs[0])) continue;
    const Node& a = g.nodes[p->second];
    if (a.op != "ConvTranspose" || a.inputs.size() < 2 || a.outputs.size() != 1 || !const_of(g, a.inputs[1])) continue;
    auto bias = [&](const Node& n) { return n.inputs.size() > 2 ? n.inputs[2] : std::string(); };
    Node fused;
    fused.op = "glyphtide.ConvTransposePair";
    fused.name = b.name;
    fused.index = b.index;
    // The five places are fixed: input, first weights and bias, second weights and bias. A missing
    // bias leaves an empty name, so the later inputs do not shift.
    fused.inputs = {a.inputs[0], a.inputs[1], bias(a), b.inputs[1], bias(b)};
    fused.outputs = b.outputs;
    replace_with_fused(g, drop, {p->second}, b, std::move(fused));
  }
  drop_nodes(g, drop);
}

}  // namespace nn::detail
