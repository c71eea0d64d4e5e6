// Concat along one axis.
#include "nn/ops/ops.hpp"
#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

// Each of `outer` output rows is the inputs' rows side by side, `sizes[k]` bytes of input k:
// copied in pieces of about 16 KB so that a single row (a whole image) spreads over the
// threads too.
static std::unique_ptr<Kernel> side_by_side(int64_t outer, std::vector<int64_t> sizes) {
  int64_t row = 0;
  for (int64_t v : sizes) row += v;
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    char* y = static_cast<char*>(o[0]);
    constexpr int64_t kPiece = 16384;
    const int64_t total = outer * row, pieces = (total + kPiece - 1) / kPiece;
    parallel_for(pieces, kPiece / 16, [&](int64_t b, int64_t e) {
      const int64_t hi = std::min(e * kPiece, total);
      for (int64_t at = b * kPiece; at < hi;) {
        const int64_t a = at / row;
        int64_t off = at % row;
        size_t k = 0;
        while (off >= sizes[k]) off -= sizes[k++];  // empty inputs (no buffer at all) are passed over
        const int64_t len = std::min(sizes[k] - off, hi - at);
        std::memcpy(y + at, static_cast<const char*>(in[k]) + a * sizes[k] + off, static_cast<size_t>(len));
        at += len;
      }
    });
  });
}

static CompileResult compile_concat(CompileCtx& c) {
  const TensorInfo& first = c.in[0];
  const int64_t r = static_cast<int64_t>(first.shape.size());
  const int64_t axis = norm_axis(c.node.attr_i("axis", 0), r);
  if (axis < 0) return Err(c.err("axis out of range"));
  Shape out = first.shape;
  out[axis] = 0;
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
  // Channel blocks along channels, every input but the last a whole number of blocks: each
  // image's output is its inputs' block planes one after the other (the last input's padding
  // channels become the output's).
  int block = 0;
  bool blocks_align = r == 4 && axis == 1;
  for (size_t k = 0; k < c.in.size() && blocks_align; ++k) {
    const int b = channel_block(c.in[k].md, c.in[k].shape);
    if (k == 0) block = b;
    blocks_align = b != 0 && b == block && (k + 1 == c.in.size() || c.in[k].shape[1] % b == 0);
  }
  if (blocks_align) {
    c.out[0].md = dnnl::memory::desc(dnnl::memory::dims(out.begin(), out.end()), dnnl::memory::data_type::f32,
                                     block == 16 ? dnnl::memory::format_tag::aBcd16b : dnnl::memory::format_tag::aBcd8b);
    std::vector<int64_t> sizes;  // bytes per image of each input
    for (const auto& t : c.in) sizes.push_back(static_cast<int64_t>(t.md.get_size()) / out[0]);
    return side_by_side(out[0], std::move(sizes));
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
  const int64_t es = static_cast<int64_t>(dtype_size(first.type));
  std::vector<int64_t> sizes;
  for (const auto& t : c.in) sizes.push_back(t.shape[axis] * inner * es);
  return side_by_side(outer, std::move(sizes));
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
