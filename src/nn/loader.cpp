// Reads an ONNX file into a Graph, checking every claim the file makes.
#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <queue>
#include <set>

#include "nn/graph.hpp"

namespace nn::detail {
namespace {

using Err = std::unexpected<std::string>;

// Floating-point tensors end up stored as f32, integer and bool ones as i64. Initializers and
// tensor attributes both come through here, and `what` names the tensor in the errors.
std::expected<ValuePtr, std::string> read_tensor(const onnx::TensorProto& t, const std::string& what) {
  if (t.has_data_location() && t.data_location() == onnx::TensorProto::EXTERNAL)
    return Err(what + " keeps its data in an external file, which is not supported");
  if (t.has_segment()) return Err(what + " is segmented, which is not supported");
  const Shape shape(t.dims().begin(), t.dims().end());
  for (int64_t d : shape)
    if (d < 0) return Err(what + " has a negative dimension");
  const auto count = checked_numel(shape);
  if (!count) return Err(what + " is too large");
  const int64_t n = *count;
  const auto type = t.data_type();
  DType dt;
  // `elem` is the width of one element in raw_data, not in the Value: INT8 takes 1 byte there and
  // is still stored as i64.
  size_t elem = 0;
  switch (type) {
    case onnx::TensorProto::FLOAT: dt = DType::f32; elem = 4; break;
    case onnx::TensorProto::DOUBLE: dt = DType::f32; elem = 8; break;
    case onnx::TensorProto::INT64: dt = DType::i64; elem = 8; break;
    case onnx::TensorProto::INT32: dt = DType::i64; elem = 4; break;
    case onnx::TensorProto::INT16: dt = DType::i64; elem = 2; break;
    case onnx::TensorProto::INT8: dt = DType::i64; elem = 1; break;
    case onnx::TensorProto::UINT8: dt = DType::i64; elem = 1; break;
    case onnx::TensorProto::BOOL: dt = DType::i64; elem = 1; break;
    default:
      return Err(what + " has element type " + std::to_string(type) + ", which is not supported");
  }
  // The data's size is checked before the tensor exists: a few bytes claiming a huge tensor
  // cost nothing.
  auto count_error = [&](size_t have, const char* unit) {
    return Err(what + " holds " + std::to_string(have) + " " + unit + " but its dims " + shape_str(shape) +
               " need " + std::to_string(static_cast<size_t>(n) * (std::strcmp(unit, "bytes") ? 1 : elem)));
  };
  // raw_data wins when present, and the typed fields are then not looked at. Its size has to match
  // exactly: FLOAT with dims 2x3 needs 6 * 4 = 24 bytes, so 20 bytes end in an error, and the loop
  // below can step through `raw` without checking bounds.
  if (t.has_raw_data()) {
    const std::string& raw = t.raw_data();
    if (raw.size() != static_cast<size_t>(n) * elem) return count_error(raw.size(), "bytes");
    auto v = Value::make(dt, shape);
    const char* p = raw.data();
    for (int64_t k = 0; k < n; ++k, p += elem) {
      // Elements are copied out with memcpy because the string's bytes need not be aligned for the
      // wider types. The casts in the one-byte cases decide the sign: byte 0xFF becomes -1 as INT8
      // and 255 as UINT8.
      switch (type) {
        case onnx::TensorProto::FLOAT: { float x; std::memcpy(&x, p, 4); v->f[k] = x; break; }
        case onnx::TensorProto::DOUBLE: { double x; std::memcpy(&x, p, 8); v->f[k] = static_cast<float>(x); break; }
        case onnx::TensorProto::INT64: { int64_t x; std::memcpy(&x, p, 8); v->i[k] = x; break; }
        case onnx::TensorProto::INT32: { int32_t x; std::memcpy(&x, p, 4); v->i[k] = x; break; }
        case onnx::TensorProto::INT16: { int16_t x; std::memcpy(&x, p, 2); v->i[k] = x; break; }
        case onnx::TensorProto::INT8: v->i[k] = static_cast<int8_t>(*p); break;
        default: v->i[k] = static_cast<uint8_t>(*p); break;
      }
    }
    return v;
  }
  // Without raw_data each element is one entry of a typed field. ONNX keeps INT32, INT16, INT8,
  // UINT8 and BOOL all in int32_data, hence the shared default. Dims 2x3 now need 6 values,
  // whatever `elem` is.
  size_t have = 0;
  switch (type) {
    case onnx::TensorProto::FLOAT: have = t.float_data_size(); break;
    case onnx::TensorProto::DOUBLE: have = t.double_data_size(); break;
    case onnx::TensorProto::INT64: have = t.int64_data_size(); break;
    default: have = t.int32_data_size(); break;
  }
  if (have != static_cast<size_t>(n)) return count_error(have, "values");
  auto v = Value::make(dt, shape);
  for (int64_t k = 0; k < n; ++k) {
    switch (type) {
      case onnx::TensorProto::FLOAT: v->f[k] = t.float_data(k); break;
      case onnx::TensorProto::DOUBLE: v->f[k] = static_cast<float>(t.double_data(k)); break;
      case onnx::TensorProto::INT64: v->i[k] = t.int64_data(k); break;
      default: v->i[k] = t.int32_data(k); break;
    }
  }
  return v;
}

std::expected<Attr, std::string> read_attr(const onnx::AttributeProto& a, const std::string& what) {
  Attr r;
  using A = onnx::AttributeProto;
  auto type = a.type();
  if (type == A::UNDEFINED) {  // files from old writers leave the type out; infer it
    if (a.has_f()) type = A::FLOAT;
    else if (a.has_i()) type = A::INT;
    else if (a.has_s()) type = A::STRING;
    else if (a.has_t()) type = A::TENSOR;
    else if (a.ints_size()) type = A::INTS;
    else if (a.floats_size()) type = A::FLOATS;
  }
  // `kind` tells which member of Attr was filled. STRINGS records the kind without its values, and
  // types not listed become `other`. That is no error here: parse_model ignores attributes the
  // operator does not define and refuses a wrong kind for those it does.
  switch (type) {
    case A::INT: r.kind = AttrKind::i; r.i = a.i(); break;
    case A::FLOAT: r.kind = AttrKind::f; r.f = a.f(); break;
    case A::STRING: r.kind = AttrKind::s; r.s = a.s(); break;
    case A::INTS: r.kind = AttrKind::ints; r.ints.assign(a.ints().begin(), a.ints().end()); break;
    case A::FLOATS: r.kind = AttrKind::floats; r.floats.assign(a.floats().begin(), a.floats().end()); break;
    case A::STRINGS: r.kind = AttrKind::strings; break;
    case A::TENSOR: {
      r.kind = AttrKind::t;
      auto t = read_tensor(a.t(), what);
      if (!t) return Err(t.error());
      r.t = *t;
      break;
    }
    default: r.kind = AttrKind::other; break;
  }
  return r;
}

std::vector<Dim> read_dims(const onnx::ValueInfoProto& vi) {
  std::vector<Dim> dims;
  for (const auto& d : vi.type().tensor_type().shape().dim()) {
    Dim dim;
    // A size of 0 or below counts as unknown rather than fixed. Value and name exclude each other
    // in ONNX, so such a dimension, like one with neither, ends up with no `fixed` and an empty
    // symbol.
    if (d.has_dim_value() && d.dim_value() > 0) dim.fixed = d.dim_value();
    else if (d.has_dim_param()) dim.symbol = d.dim_param();
    dims.push_back(std::move(dim));
  }
  return dims;
}

// A Constant node's value, in whichever attribute it is given.
std::expected<ValuePtr, std::string> constant_value(const Node& n) {
  if (n.attrs.size() != 1) return Err("Constant " + n.where() + " must have exactly one value attribute");
  const auto& [name, a] = *n.attrs.begin();
  if (name == "value" && a.kind == AttrKind::t) return a.t;
  // The single-number forms make a rank 0 value, the list forms a rank 1 value: value_float 2 has
  // shape {}, value_floats [2] has shape {1}, and an empty list gives {0}.
  if (name == "value_float" && a.kind == AttrKind::f) {
    auto v = Value::make(DType::f32, {});
    v->f[0] = a.f;
    return v;
  }
  if (name == "value_int" && a.kind == AttrKind::i) {
    auto v = Value::make(DType::i64, {});
    v->i[0] = a.i;
    return v;
  }
  if (name == "value_floats" && a.kind == AttrKind::floats) {
    auto v = Value::make(DType::f32, {static_cast<int64_t>(a.floats.size())});
    v->f = a.floats;
    return v;
  }
  if (name == "value_ints" && a.kind == AttrKind::ints) {
    auto v = Value::make(DType::i64, {static_cast<int64_t>(a.ints.size())});
    v->i = a.ints;
    return v;
  }
  // A known name with the wrong kind also lands here, as each test above asks for both.
  return Err("Constant " + n.where() + " has an unsupported value attribute '" + name + "'");
}

}  // namespace

// Initializers and inputs give the names known up front, nodes are collected and checked in file
// order, and only then are their reads resolved, so a node may stand before the one it reads from.
// A failure returns at once and the partly filled Graph is dropped.
std::expected<Graph, std::string> parse_model(const unsigned char* data, size_t size) {
  if (size == 0) return Err("the model file is empty");
  // ParseFromArray takes the size as an int, so anything above 2147483647 bytes has to be turned
  // away before the cast.
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return Err("the model file is too large");
  onnx::ModelProto proto;
  if (!proto.ParseFromArray(data, static_cast<int>(size)))
    return Err("not a valid ONNX model (the file is truncated or damaged)");
  if (!proto.has_graph()) return Err("the ONNX file has no graph");
  Graph g;
  for (const auto& op : proto.opset_import())
    if (op.domain().empty() || op.domain() == "ai.onnx") g.opset = static_cast<int>(op.version());
  // A file with no opset import at all gets 1, which the range test below then refuses.
  if (proto.opset_import_size() == 0) g.opset = 1;
  if (g.opset < 7 || g.opset > 21) return Err("unsupported opset " + std::to_string(g.opset));

  const auto& gp = proto.graph();
  std::set<std::string> known;  // every name that has a value before or during a run
  for (int k = 0; k < gp.initializer_size(); ++k) {
    const auto& t = gp.initializer(k);
    auto v = read_tensor(t, "initializer '" + t.name() + "'");
    if (!v) return Err(v.error());
    if (t.name().empty()) return Err("an initializer has no name");
    g.constants[t.name()] = *v;
    known.insert(t.name());
  }
  for (const auto& in : gp.input()) {
    // Older ONNX files list their initializers among the inputs too. Those have a value already,
    // so the caller is not asked for them. This test has to come before the one for duplicates, as
    // `known` holds the initializers as well.
    if (g.constants.count(in.name())) continue;
    if (in.name().empty()) return Err("a graph input has no name");
    if (known.count(in.name())) return Err("graph input '" + in.name() + "' is declared twice");
    const auto et = in.type().tensor_type().elem_type();
    if (et != onnx::TensorProto::FLOAT && et != onnx::TensorProto::UNDEFINED)
      return Err("graph input '" + in.name() + "' has element type " + std::to_string(et) +
                 "; only float inputs are supported");
    g.inputs.push_back(in.name());
    g.input_types[in.name()] = DType::f32;
    if (in.type().tensor_type().has_shape()) g.declared[in.name()] = read_dims(in);
    known.insert(in.name());
  }

  // Nodes, with their attributes checked against the operator's definition.
  std::vector<Node> nodes;
  // Maps each output name to its maker's position in `nodes`. Constants go into `known` instead
  // and take no position, so this can differ from Node::index: with a Constant as file node 0 and
  // a Conv as node 1, the Conv has index 1 but position 0.
  std::map<std::string, int> producer;
  for (int k = 0; k < gp.node_size(); ++k) {
    const auto& np = gp.node(k);
    Node n;
    n.op = np.op_type();
    n.name = np.name();
    n.index = k;
    if (!np.domain().empty() && np.domain() != "ai.onnx")
      return Err("unsupported operator " + np.domain() + "." + n.op + " " + n.where());
    // Operators of our own are made by the optimiser from nodes it has checked; a file cannot name them.
    const OpDef* def = n.op.starts_with(kInternalOpPrefix) ? nullptr : find_op(n.op);
    // Constant is let through even without a definition. Its branch below ends in `continue`, so
    // `def` is not null after it.
    if (!def && n.op != "Constant") return Err("unsupported operator " + n.op + " " + n.where());
    n.inputs.assign(np.input().begin(), np.input().end());
    n.outputs.assign(np.output().begin(), np.output().end());
    for (const auto& ap : np.attribute()) {
      auto a = read_attr(ap, "attribute '" + ap.name() + "' of " + n.op + " " + n.where());
      if (!a) return Err(a.error());
      n.attrs[ap.name()] = std::move(*a);
    }
    // The value goes straight into the graph's constants and no node is kept, so whatever reads it
    // has nothing to wait for.
    if (n.op == "Constant") {
      if (!n.inputs.empty() || n.outputs.size() != 1 || n.outputs[0].empty())
        return Err("Constant " + n.where() + " must have no inputs and one output");
      auto v = constant_value(n);
      if (!v) return Err(v.error());
      if (known.count(n.outputs[0])) return Err("tensor '" + n.outputs[0] + "' is produced twice " + n.where());
      g.constants[n.outputs[0]] = *v;
      known.insert(n.outputs[0]);
      continue;
    }
    const int ni = static_cast<int>(n.inputs.size()), no = static_cast<int>(n.outputs.size());
    if (ni < def->min_inputs || ni > def->max_inputs)
      return Err(n.op + " " + n.where() + " has " + std::to_string(ni) + " inputs; it takes " +
                 std::to_string(def->min_inputs) +
                 (def->max_inputs != def->min_inputs ? " to " + std::to_string(def->max_inputs) : ""));
    if (no < def->min_outputs || no > def->max_outputs)
      return Err(n.op + " " + n.where() + " has " + std::to_string(no) + " outputs; it gives " +
                 std::to_string(def->min_outputs) +
                 (def->max_outputs != def->min_outputs ? " to " + std::to_string(def->max_outputs) : ""));
    // ONNX marks a left-out optional input by an empty name, which a required one may not have.
    // The count test above guarantees that n.inputs[j] exists.
    for (int j = 0; j < def->min_inputs; ++j)
      if (n.inputs[j].empty()) return Err(n.op + " " + n.where() + " lacks its required input " + std::to_string(j));
    for (const auto& attr : n.attrs) {
      // Named members, not a structured binding: clang's OpenMP mode cannot capture those.
      const auto& name = attr.first;
      const auto& a = attr.second;
      auto it = std::find_if(def->attrs.begin(), def->attrs.end(), [&](const auto& p) { return p.first == name; });
      if (it == def->attrs.end()) continue;  // attributes we do not use are ignored
      if (it->second != a.kind)
        return Err("attribute '" + name + "' of " + n.op + " " + n.where() + " must be " +
                   attr_kind_name(it->second) + ", not " + attr_kind_name(a.kind));
    }
    for (size_t j = 0; j < n.outputs.size(); ++j) {
      const auto& o = n.outputs[j];
      if (o.empty()) continue;
      // Names are entered one output at a time, so one repeated within this node is caught as
      // well.
      if (known.count(o) || producer.count(o)) return Err("tensor '" + o + "' is produced twice " + n.where());
      producer[o] = static_cast<int>(nodes.size());
    }
    nodes.push_back(std::move(n));
  }

  // Order the nodes so that each runs after the nodes it reads from; a node that never becomes
  // ready sits on a cycle.
  const size_t count = nodes.size();
  // pending[k] counts the reads of node k still waiting for their producer, and `readers` lists
  // who waits. Both count repeated reads: for Mul(x, x) pending is 2 and the node stands twice in
  // the list of x's producer, so the two decrements bring it to exactly 0 and it is queued once.
  std::vector<int> pending(count, 0);
  std::vector<std::vector<int>> readers(count);
  for (size_t k = 0; k < count; ++k) {
    for (const auto& in : nodes[k].inputs) {
      if (in.empty() || known.count(in)) continue;
      auto it = producer.find(in);
      if (it == producer.end())
        return Err(nodes[k].op + " " + nodes[k].where() + " reads '" + in + "', which nothing produces");
      ++pending[k];
      readers[it->second].push_back(static_cast<int>(k));
    }
  }
  // Smallest index first keeps the file's order wherever it is already valid.
  std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
  std::vector<int> order;
  // If node 0 reads from node 2 while 1 and 2 read no node's output, 1 and 2 start ready. 1 is
  // popped, then 2, which frees 0, and the order is 1, 2, 0.
  for (size_t k = 0; k < count; ++k)
    if (pending[k] == 0) ready.push(static_cast<int>(k));
  while (!ready.empty()) {
    int k = ready.top();
    ready.pop();
    order.push_back(k);
    for (int r : readers[k])
      if (--pending[r] == 0) ready.push(r);
  }
  if (order.size() != count) {
    for (size_t k = 0; k < count; ++k)
      if (pending[k] > 0) return Err("the graph has a cycle through " + nodes[k].op + " " + nodes[k].where());
  }
  // The moves leave `nodes` without its contents, so the positions in `producer` are of no use
  // from here on. Below, only the presence of a name in it counts.
  for (int k : order) g.nodes.push_back(std::move(nodes[k]));

  for (const auto& out : gp.output()) {
    // An output may also be an input or a constant passed straight through, hence the look into
    // `known`.
    if (!known.count(out.name()) && !producer.count(out.name()))
      return Err("graph output '" + out.name() + "' is not produced by any node");
    g.outputs.push_back(out.name());
    if (out.type().tensor_type().has_shape()) g.declared[out.name()] = read_dims(out);
  }
  if (g.outputs.empty()) return Err("the graph has no outputs");
  return g;
}

}  // namespace nn::detail
