// Geometry shared by Conv, ConvTranspose and the pooling operators.
#pragma once

#include <oneapi/dnnl/dnnl.hpp>

#include "nn/ops/util.hpp"

namespace nn::detail {

// Reads a node's window attributes into checked numbers per spatial dimension, then restates them
// for oneDNN. read_window fills in defaults, rejects lists of the wrong length and values out of
// range, and resolves auto_pad into explicit pads, so the result carries one pair of pads per
// dimension. Size arithmetic works on its Window; dnnl_window comes last, because its dilations
// are one smaller.
struct Window {
  std::vector<int64_t> kernel, strides, dilations, pad_begin, pad_end;
};

// Reads kernel_shape/strides/dilations/pads/auto_pad for `spatial` dimensions of `in`.
inline std::expected<Window, std::string> read_window(const CompileCtx& c, const Shape& in, size_t spatial,
                                                      std::vector<int64_t> kernel, bool transposed) {
  Window w;
  w.kernel = c.node.attr_ints("kernel_shape", kernel);
  if (w.kernel.size() != spatial) return Err(c.err("kernel_shape does not fit the input"));
  w.strides = c.node.attr_ints("strides", std::vector<int64_t>(spatial, 1));
  w.dilations = c.node.attr_ints("dilations", std::vector<int64_t>(spatial, 1));
  auto pads = c.node.attr_ints("pads", std::vector<int64_t>(2 * spatial, 0));
  // Lengths are checked first, since the loop below indexes each list by dimension and pads up to
  // twice as far.
  if (w.strides.size() != spatial || w.dilations.size() != spatial || pads.size() != 2 * spatial)
    return Err(c.err("strides, dilations or pads do not fit the input"));
  for (size_t k = 0; k < spatial; ++k)
    if (w.kernel[k] < 1 || w.strides[k] < 1 || w.dilations[k] < 1 || pads[k] < 0 || pads[k + spatial] < 0)
      return Err(c.err("kernel, strides, dilations and pads must be positive"));
  // The attribute lists all begins before all ends: 1, 2, 3, 4 in two dimensions means begins 1, 2
  // and ends 3, 4.
  w.pad_begin.assign(pads.begin(), pads.begin() + spatial);
  w.pad_end.assign(pads.begin() + spatial, pads.end());
  const std::string ap = c.node.attr_s("auto_pad", "NOTSET");
  if (ap == "VALID") {
    std::fill(w.pad_begin.begin(), w.pad_begin.end(), 0);
    std::fill(w.pad_end.begin(), w.pad_end.end(), 0);
  } else if (ap == "SAME_UPPER" || ap == "SAME_LOWER") {
    if (transposed) return Err(c.err("auto_pad SAME is not supported for transposed convolution"));
    for (size_t k = 0; k < spatial; ++k) {
      // The output is the input over the stride, rounded up, and total is how far the last window
      // reaches past the input. Input 6, stride 2, kernel 3 give o = 3 and total = 4 + 2 + 1 - 6 =
      // 1: SAME_UPPER puts it at the end, SAME_LOWER at the beginning. A stride wider than the
      // window can make it negative, hence the clamp.
      const int64_t x = in[2 + k], o = (x + w.strides[k] - 1) / w.strides[k];
      const int64_t total = std::max<int64_t>(0, (o - 1) * w.strides[k] + (w.kernel[k] - 1) * w.dilations[k] + 1 - x);
      w.pad_begin[k] = ap == "SAME_UPPER" ? total / 2 : total - total / 2;
      w.pad_end[k] = total - w.pad_begin[k];
    }
  } else if (ap != "NOTSET") {
    return Err(c.err("unsupported auto_pad " + ap));
  }
  return w;
}

// A window in oneDNN's terms: dilations count the gaps between taps (ONNX's dilation minus one).
struct DnnlWindow {
  dnnl::memory::dims kernel, strides, dilations, pad_begin, pad_end;
};

inline DnnlWindow dnnl_window(const Window& w) {
  DnnlWindow d{{w.kernel.begin(), w.kernel.end()}, {w.strides.begin(), w.strides.end()}, {},
               {w.pad_begin.begin(), w.pad_begin.end()}, {w.pad_end.begin(), w.pad_end.end()}};
  for (int64_t x : w.dilations) d.dilations.push_back(x - 1);
  return d;
}

}  // namespace nn::detail
