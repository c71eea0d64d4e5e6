// Concat along one axis.
#include "nn/ops/ops.hpp"
#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

static CompileResult compile_concat(CompileCtx& c) {
  const TensorInfo& first = c.in[0];
  const int64_t r = static_cast<int64_t>(first.shape.size());
  const int64_t axis = norm_axis(c.node.attr_i("axis", 0), r);
  if (axis < 0) return Err(c.err("axis out of range"));
  Shape out = first.shape;
  out[axis] = 0;
  std::vector<int64_t> widths;
  for (const auto& t : c.in) {
    if (!t.present) return Err(c.err("an input is missing"));
    if (t.type != first.type) return Err(c.err("inputs have different element types"));
    if (static_cast<int64_t>(t.shape.size()) != r) return Err(c.err("inputs have different ranks"));
    for (int64_t k = 0; k < r; ++k)
      if (k != axis && t.shape[k] != first.shape[k])
        return Err(c.err("shapes " + shape_str(first.shape) + " and " + shape_str(t.shape) + " do not fit"));
    out[axis] += t.shape[axis];
  }
  c.out[0].type = first.type;
  c.out[0].shape = out;
  bool any_blocked = false, all_nhwc = r == 4 && axis == 1;
  for (const auto& t : c.in) {
    any_blocked = any_blocked || t.blocked();
    all_nhwc = all_nhwc && is_nhwc(t.md, t.shape);
  }
  if (any_blocked && !all_nhwc) {
    c.need_plain = true;
    return nullptr;
  }
  if (all_nhwc) {
    // Channels-last along channels: every pixel's values are the inputs' values side by side.
    c.out[0].md = dnnl::memory::desc(dnnl::memory::dims(out.begin(), out.end()), dnnl::memory::data_type::f32,
                                     dnnl::memory::format_tag::acdb);
    const int64_t pixels = out[0] * out[2] * out[3], total = out[1];
    std::vector<int64_t> chans;
    for (const auto& t : c.in) chans.push_back(t.shape[1]);
    return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
      float* y = static_cast<float*>(o[0]);
      parallel_for(pixels, total, [&](int64_t b, int64_t e) {
        for (int64_t p = b; p < e; ++p) {
          float* dst = y + p * total;
          for (size_t k = 0; k < chans.size(); ++k) {
            if (chans[k] == 0) continue;  // an empty input may have no buffer at all
            std::memcpy(dst, static_cast<const float*>(in[k]) + p * chans[k], static_cast<size_t>(chans[k]) * 4);
            dst += chans[k];
          }
        }
      });
    });
  }
  int64_t outer = 1, inner = 1;
  for (int64_t k = 0; k < axis; ++k) outer *= out[k];
  for (int64_t k = axis + 1; k < r; ++k) inner *= out[k];
  for (const auto& t : c.in) widths.push_back(t.shape[axis] * inner);
  const int64_t total = out[axis] * inner;
  const size_t es = dtype_size(first.type);
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    char* y = static_cast<char*>(o[0]);
    parallel_for(outer, total, [&](int64_t b, int64_t e) {
      for (int64_t a = b; a < e; ++a) {
        int64_t off = 0;
        for (size_t k = 0; k < widths.size(); ++k) {
          if (widths[k] == 0) continue;  // an empty input may have no buffer at all
          std::memcpy(y + (a * total + off) * es, static_cast<const char*>(in[k]) + a * widths[k] * es, widths[k] * es);
          off += widths[k];
        }
      }
    });
  });
}

OpDef op_concat() {
  OpDef d;
  d.name = "Concat";
  d.max_inputs = 1 << 20;
  d.attrs = {{"axis", AttrKind::i}};
  d.compile = compile_concat;
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
