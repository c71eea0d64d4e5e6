#!/usr/bin/python3
"""Writes the table of tiny ONNX graphs for the operator tests, each with its inputs and the
outputs a plain numpy reference computes.

    /usr/bin/python3 tests/nn/make_op_cases.py

Output: tests/nn/data/ops/<case>.onnx, <case>.bin and cases.txt, one line per case:
    <case> <inputs> <shape>... <outputs> <shape>...   (shapes as 2x3x4, scalars as "s")
<case>.bin holds the inputs then the expected outputs, float32 little-endian.
"""
import os

import numpy as np
import onnx
import onnx.numpy_helper as nh
from onnx import TensorProto as T
from onnx import helper as h

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "ops")
rng = np.random.default_rng(7)
cases = []


def r(*shape, lo=-1.0, hi=1.0):
    return rng.uniform(lo, hi, size=shape).astype(np.float32)


def add(name, nodes, inputs, outputs, inits=(), opset=13):
    """inputs: [(name, array)], outputs: [(name, expected array)], inits: [(name, array)]"""
    g = h.make_graph(
        nodes, name,
        [h.make_tensor_value_info(n, T.FLOAT, ["batch"] + list(a.shape[1:]) if a.ndim else []) for n, a in inputs],
        [h.make_tensor_value_info(n, T.FLOAT, None) for n, _ in outputs],
        [nh.from_array(np.asarray(a), n) for n, a in inits])
    m = h.make_model(g, opset_imports=[h.make_opsetid("", opset)])
    m.ir_version = 7
    onnx.save(m, os.path.join(OUT, name + ".onnx"))
    with open(os.path.join(OUT, name + ".bin"), "wb") as f:
        for _, a in inputs + outputs:
            f.write(np.ascontiguousarray(a, dtype="<f4").tobytes())
    dims = lambda a: "x".join(str(d) for d in a.shape) if a.ndim else "s"
    cases.append(" ".join([name, str(len(inputs))] + [dims(a) for _, a in inputs] +
                          [str(len(outputs))] + [dims(np.asarray(a)) for _, a in outputs]))


def conv_ref(x, w, b=None, stride=(1, 1), pads=(0, 0, 0, 0), group=1, dil=(1, 1)):
    n, c, hh, ww = x.shape
    m, cg, kh, kw = w.shape
    xp = np.pad(x, ((0, 0), (0, 0), (pads[0], pads[2]), (pads[1], pads[3])))
    oh = (hh + pads[0] + pads[2] - (kh - 1) * dil[0] - 1) // stride[0] + 1
    ow = (ww + pads[1] + pads[3] - (kw - 1) * dil[1] - 1) // stride[1] + 1
    y = np.zeros((n, m, oh, ow), np.float64)
    mg = m // group
    for g in range(group):
        for i in range(kh):
            for j in range(kw):
                patch = xp[:, g * cg:(g + 1) * cg,
                           i * dil[0]:i * dil[0] + stride[0] * (oh - 1) + 1:stride[0],
                           j * dil[1]:j * dil[1] + stride[1] * (ow - 1) + 1:stride[1]]
                y[:, g * mg:(g + 1) * mg] += np.einsum("nchw,mc->nmhw", patch, w[g * mg:(g + 1) * mg, :, i, j])
    if b is not None:
        y += b[None, :, None, None]
    return y.astype(np.float32)


def pool_ref(x, k, s, pads, mode, include_pad=False, ceil=False):
    n, c, hh, ww = x.shape
    def out_len(L, kk, ss, p0, p1):
        span = L + p0 + p1 - kk
        o = (-(-span // ss) if ceil else span // ss) + 1
        if ceil and (o - 1) * ss >= L + p0:
            o -= 1
        return o
    oh, ow = out_len(hh, k[0], s[0], pads[0], pads[2]), out_len(ww, k[1], s[1], pads[1], pads[3])
    y = np.zeros((n, c, oh, ow), np.float32)
    for i in range(oh):
        for j in range(ow):
            h0, w0 = i * s[0] - pads[0], j * s[1] - pads[1]
            h1, w1 = h0 + k[0], w0 + k[1]
            win = x[:, :, max(h0, 0):min(h1, hh), max(w0, 0):min(w1, ww)]
            if mode == "max":
                y[:, :, i, j] = win.max(axis=(2, 3))
            else:
                cnt = k[0] * k[1] if include_pad else win.shape[2] * win.shape[3]
                if include_pad:  # the window clipped to input plus padding
                    cnt = (min(h1, hh + pads[2]) - h0) * (min(w1, ww + pads[3]) - w0)
                y[:, :, i, j] = win.sum(axis=(2, 3)) / cnt
    return y


def softmax(x, axis):
    e = np.exp(x - x.max(axis=axis, keepdims=True))
    return e / e.sum(axis=axis, keepdims=True)


def const(name, a):
    return h.make_node("Constant", [], [name], value=nh.from_array(np.asarray(a), name))


def main():
    os.makedirs(OUT, exist_ok=True)
    # Element-wise with broadcasting.
    a, b = r(2, 3, 4), r(3, 1)
    add("add_broadcast", [h.make_node("Add", ["a", "b"], ["y"])], [("a", a), ("b", b)], [("y", a + b)])
    a, b = r(1, 4), r(3, 1)
    add("sub_both_ways", [h.make_node("Sub", ["a", "b"], ["y"])], [("a", a), ("b", b)], [("y", a - b)])
    a, b = r(2, 1, 5), r(4, 1)
    add("mul_rank_differs", [h.make_node("Mul", ["a", "b"], ["y"])], [("a", a), ("b", b)], [("y", a * b)])
    a, b = r(3, 4), r(4, lo=0.5, hi=2)
    add("div_row", [h.make_node("Div", ["a", "b"], ["y"])], [("a", a), ("b", b)], [("y", a / b)])
    a = r(2, 7)
    add("pow_square", [h.make_node("Pow", ["a", "two"], ["y"])], [("a", a)], [("y", a * a)], [("two", np.float32(2))])
    a, b = r(2, 3, lo=0.1, hi=2), r(3)
    add("pow_tensor", [h.make_node("Pow", ["a", "b"], ["y"])], [("a", a), ("b", b)], [("y", np.power(a, b))])
    a = r(3, 5)
    add("mul_by_constant_node", [const("k", np.float32(-1.5)), h.make_node("Mul", ["k", "a"], ["y"])],
        [("a", a)], [("y", a * -1.5)])
    # Unary.
    a = r(2, 3, 5, 3, lo=-4, hi=4)
    add("relu", [h.make_node("Relu", ["a"], ["y"])], [("a", a)], [("y", np.maximum(a, 0))])
    add("sigmoid", [h.make_node("Sigmoid", ["a"], ["y"])], [("a", a)], [("y", 1 / (1 + np.exp(-a)))])
    add("sqrt", [h.make_node("Sqrt", ["a"], ["y"])], [("a", np.abs(a))], [("y", np.sqrt(np.abs(a)))])
    add("hard_sigmoid", [h.make_node("HardSigmoid", ["a"], ["y"], alpha=0.25, beta=0.4)], [("a", a)],
        [("y", np.clip(0.25 * a + 0.4, 0, 1))])
    add("clip_attributes", [h.make_node("Clip", ["a"], ["y"], min=-1.0, max=2.5)], [("a", a)],
        [("y", np.clip(a, -1, 2.5))], opset=9)
    add("clip_inputs", [h.make_node("Clip", ["a", "lo", "hi"], ["y"])], [("a", a)], [("y", np.clip(a, 0, 6))],
        [("lo", np.float32(0)), ("hi", np.float32(6))], opset=11)
    add("clip_upper_only", [h.make_node("Clip", ["a", "", "hi"], ["y"])], [("a", a)], [("y", np.minimum(a, 1))],
        [("hi", np.float32(1))], opset=11)
    # Convolutions: 1x1, kxk, depthwise, the four stride pairs, asymmetric kernels, groups.
    x = r(1, 5, 7, 9)
    w, bb = r(6, 5, 1, 1), r(6)
    add("conv_1x1_bias", [h.make_node("Conv", ["x", "w", "b"], ["y"])], [("x", x)], [("y", conv_ref(x, w, bb))],
        [("w", w), ("b", bb)])
    for sh, sw in [(1, 1), (1, 2), (2, 1), (2, 2)]:
        w = r(4, 5, 3, 3)
        add(f"conv_3x3_stride_{sh}{sw}", [h.make_node("Conv", ["x", "w"], ["y"], kernel_shape=[3, 3], pads=[1, 1, 1, 1],
                                                      strides=[sh, sw])],
            [("x", x)], [("y", conv_ref(x, w, stride=(sh, sw), pads=(1, 1, 1, 1)))], [("w", w)])
    x16 = r(2, 16, 9, 11)
    w = r(16, 1, 5, 5)
    add("conv_depthwise_5x5", [h.make_node("Conv", ["x", "w"], ["y"], group=16, kernel_shape=[5, 5], pads=[2, 2, 2, 2],
                                           strides=[2, 1])],
        [("x", x16)], [("y", conv_ref(x16, w, stride=(2, 1), pads=(2, 2, 2, 2), group=16))], [("w", w)])
    w = r(8, 8, 1, 3)
    add("conv_grouped_1x3", [h.make_node("Conv", ["x", "w"], ["y"], group=2, kernel_shape=[1, 3], pads=[0, 1, 0, 1])],
        [("x", x16)], [("y", conv_ref(x16, w, pads=(0, 1, 0, 1), group=2))], [("w", w)])
    w = r(3, 5, 3, 3)
    add("conv_dilated_same", [h.make_node("Conv", ["x", "w"], ["y"], dilations=[2, 2], auto_pad="SAME_UPPER")],
        [("x", x)], [("y", conv_ref(x, w, pads=(2, 2, 2, 2), dil=(2, 2)))], [("w", w)])
    # Conv + BatchNormalization + Relu, and the hard-swish and swish tails, fused at load.
    w, bb = r(16, 5, 3, 3), r(16)
    g, be, mu, var = r(16, lo=0.5, hi=1.5), r(16), r(16), r(16, lo=0.5, hi=2)
    yc = conv_ref(x, w, bb, pads=(1, 1, 1, 1))
    bn = (yc - mu[None, :, None, None]) / np.sqrt(var[None, :, None, None] + 1e-5) * g[None, :, None, None] + be[None, :, None, None]
    add("conv_bn_relu", [h.make_node("Conv", ["x", "w", "b"], ["c"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]),
                         h.make_node("BatchNormalization", ["c", "g", "be", "mu", "var"], ["n"], epsilon=1e-5),
                         h.make_node("Relu", ["n"], ["y"])],
        [("x", x)], [("y", np.maximum(bn, 0))], [("w", w), ("b", bb), ("g", g), ("be", be), ("mu", mu), ("var", var)])
    yl = yc * 0.8 + 0.1
    hs = yl * np.clip(yl + 3, 0, 6) / 6
    add("conv_affine_hardswish", [
        h.make_node("Conv", ["x", "w", "b"], ["c"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]),
        h.make_node("Mul", ["c", "s"], ["m0"]), h.make_node("Add", ["m0", "t"], ["l"]),
        h.make_node("Add", ["l", "three"], ["a3"]), h.make_node("Clip", ["a3", "zero", "six"], ["cl"]),
        h.make_node("Mul", ["l", "cl"], ["m"]), h.make_node("Div", ["m", "six"], ["d"]),
        h.make_node("Mul", ["d", "s"], ["d2"]), h.make_node("Add", ["d2", "t"], ["y"])],
        [("x", x)], [("y", hs * 0.8 + 0.1)],
        [("w", w), ("b", bb), ("s", np.array([0.8], np.float32)), ("t", np.array([0.1], np.float32)),
         ("three", np.float32(3)), ("zero", np.float32(0)), ("six", np.float32(6))], opset=11)
    add("conv_swish", [h.make_node("Conv", ["x", "w", "b"], ["c"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]),
                       h.make_node("Sigmoid", ["c"], ["s"]), h.make_node("Mul", ["c", "s"], ["y"])],
        [("x", x)], [("y", yc / (1 + np.exp(-yc)))], [("w", w), ("b", bb)])
    # ConvTranspose k2 s2.
    xt = r(1, 6, 5, 7)
    wt, bt = r(6, 3, 2, 2), r(3)
    yt = np.zeros((1, 3, 10, 14), np.float32)
    for i in range(2):
        for j in range(2):
            yt[:, :, i::2, j::2] = np.einsum("nchw,cm->nmhw", xt, wt[:, :, i, j])
    yt += bt[None, :, None, None]
    add("conv_transpose_k2s2", [h.make_node("ConvTranspose", ["x", "w", "b"], ["y"], kernel_shape=[2, 2], strides=[2, 2])],
        [("x", xt)], [("y", yt)], [("w", wt), ("b", bt)])
    # Pooling.
    xp = r(2, 3, 9, 8)
    add("average_pool_3x2", [h.make_node("AveragePool", ["x"], ["y"], kernel_shape=[3, 2], strides=[3, 2])],
        [("x", xp)], [("y", pool_ref(xp, (3, 2), (3, 2), (0, 0, 0, 0), "avg"))])
    add("average_pool_padded", [h.make_node("AveragePool", ["x"], ["y"], kernel_shape=[3, 3], strides=[2, 2],
                                            pads=[1, 1, 1, 1])],
        [("x", xp)], [("y", pool_ref(xp, (3, 3), (2, 2), (1, 1, 1, 1), "avg"))])
    add("max_pool_3x3", [h.make_node("MaxPool", ["x"], ["y"], kernel_shape=[3, 3], strides=[2, 2], pads=[1, 1, 1, 1])],
        [("x", xp)], [("y", pool_ref(xp, (3, 3), (2, 2), (1, 1, 1, 1), "max"))])
    add("max_pool_ceil", [h.make_node("MaxPool", ["x"], ["y"], kernel_shape=[2, 2], strides=[2, 2], ceil_mode=1)],
        [("x", xp)], [("y", pool_ref(xp, (2, 2), (2, 2), (0, 0, 0, 0), "max", ceil=True))])
    add("global_average_pool", [h.make_node("GlobalAveragePool", ["x"], ["y"])], [("x", xp)],
        [("y", xp.mean(axis=(2, 3), keepdims=True))])
    bn_in = r(2, 3, 4, 5)
    g, be, mu, var = r(3, lo=0.5), r(3), r(3), r(3, lo=0.5, hi=2)
    add("batch_norm_alone", [h.make_node("BatchNormalization", ["x", "g", "be", "mu", "var"], ["y"])],
        [("x", bn_in)],
        [("y", (bn_in - mu[None, :, None, None]) / np.sqrt(var[None, :, None, None] + 1e-5) * g[None, :, None, None] +
          be[None, :, None, None])], [("g", g), ("be", be), ("mu", mu), ("var", var)])
    # MatMul: 3-D x constant 2-D, batched 4-D, broadcast batch, vector.
    a, w = r(2, 5, 7), r(7, 3)
    add("matmul_3d_2d", [h.make_node("MatMul", ["a", "w"], ["y"])], [("a", a)], [("y", a @ w)], [("w", w)])
    a, b = r(2, 3, 5, 4), r(2, 3, 4, 6)
    add("matmul_batched_4d", [h.make_node("MatMul", ["a", "b"], ["y"])], [("a", a), ("b", b)], [("y", a @ b)])
    a, b = r(2, 1, 3, 4), r(3, 4, 5)
    add("matmul_broadcast", [h.make_node("MatMul", ["a", "b"], ["y"])], [("a", a), ("b", b)], [("y", a @ b)])
    a, b = r(4), r(3, 4, 2)
    add("matmul_vector", [h.make_node("MatMul", ["a", "b"], ["y"])], [("a", a), ("b", b)], [("y", a @ b)])
    # Softmax family and reductions.
    a = r(2, 3, 11, lo=-5, hi=5)
    add("softmax_last", [h.make_node("Softmax", ["a"], ["y"], axis=-1)], [("a", a)], [("y", softmax(a, -1))])
    add("softmax_opset11_axis1", [h.make_node("Softmax", ["a"], ["y"], axis=1)], [("a", a)],
        [("y", softmax(a.reshape(2, -1), 1).reshape(a.shape))], opset=11)
    add("softmax_axis1_opset13", [h.make_node("Softmax", ["a"], ["y"], axis=1)], [("a", a)], [("y", softmax(a, 1))])
    add("log_softmax", [h.make_node("LogSoftmax", ["a"], ["y"], axis=-1)], [("a", a)],
        [("y", np.log(softmax(a, -1)))])
    add("reduce_mean_last", [h.make_node("ReduceMean", ["a"], ["y"], axes=[-1])], [("a", a)],
        [("y", a.mean(-1, keepdims=True))])
    add("reduce_mean_middle", [h.make_node("ReduceMean", ["a"], ["y"], axes=[1], keepdims=0)], [("a", a)],
        [("y", a.mean(1))])
    # Layout.
    a = r(2, 3, 4, 5, 6)
    add("transpose_5d", [h.make_node("Transpose", ["a"], ["y"], perm=[2, 0, 3, 1, 4])], [("a", a)],
        [("y", a.transpose(2, 0, 3, 1, 4))])
    a4 = r(2, 3, 4, 5)
    add("transpose_default", [h.make_node("Transpose", ["a"], ["y"])], [("a", a4)], [("y", a4.transpose())])
    add("reshape_zero_minus_one", [h.make_node("Reshape", ["a", "s"], ["y"])], [("a", a4)],
        [("y", a4.reshape(2, 3, -1))], [("s", np.array([0, 0, -1], np.int64))])
    add("flatten", [h.make_node("Flatten", ["a"], ["y"], axis=2)], [("a", a4)], [("y", a4.reshape(6, 20))])
    a1 = r(1, 3, 1, 5)
    add("squeeze_attr", [h.make_node("Squeeze", ["a"], ["y"], axes=[0, 2])], [("a", a1)], [("y", a1.reshape(3, 5))],
        opset=11)
    add("squeeze_all", [h.make_node("Squeeze", ["a"], ["y"])], [("a", a1)], [("y", a1.reshape(3, 5))])
    add("unsqueeze_input", [h.make_node("Unsqueeze", ["a", "ax"], ["y"])], [("a", a1)],
        [("y", a1.reshape(1, 1, 3, 1, 5, 1))], [("ax", np.array([1, -1], np.int64))])
    add("slice_attributes", [h.make_node("Slice", ["a"], ["y"], axes=[1, 3], starts=[1, 0], ends=[3, 4])],
        [("a", a4)], [("y", a4[:, 1:3, :, 0:4])], opset=9)
    add("slice_steps_negative", [h.make_node("Slice", ["a", "st", "en", "ax", "sp"], ["y"])], [("a", a4)],
        [("y", a4[:, :, -1:0:-2, 1:])],
        [("st", np.array([-1, 1], np.int64)), ("en", np.array([0, 100], np.int64)), ("ax", np.array([2, 3], np.int64)),
         ("sp", np.array([-2, 1], np.int64))])
    c1, c2, c3 = r(2, 1, 3), r(2, 4, 3), r(2, 2, 3)
    add("concat_three", [h.make_node("Concat", ["a", "b", "c"], ["y"], axis=1)], [("a", c1), ("b", c2), ("c", c3)],
        [("y", np.concatenate([c1, c2, c3], 1))])
    ga = r(3, 6)
    add("gather_negative", [h.make_node("Gather", ["a", "i"], ["y"], axis=1)], [("a", ga)],
        [("y", ga[:, [0, 5, 2]].reshape(3, 3))], [("i", np.array([0, -1, 2], np.int64))])
    # A shape sub-graph, folded when the plan is made: Shape -> Gather -> Cast -> Unsqueeze ->
    # Concat -> Reshape, and Slice on a shape.
    a = r(2, 6, 4)
    add("shape_subgraph", [
        h.make_node("Shape", ["a"], ["s"]),
        h.make_node("Gather", ["s", "i0"], ["d0"], axis=0),
        h.make_node("Cast", ["d0"], ["d0i"], to=T.INT32),
        h.make_node("Cast", ["d0i"], ["d0l"], to=T.INT64),
        h.make_node("Unsqueeze", ["d0l", "ax0"], ["u"]),
        h.make_node("Slice", ["s", "one", "two", "ax0"], ["d1"]),
        h.make_node("Mul", ["d1", "four"], ["d14"]),
        h.make_node("Concat", ["u", "d14", "m1"], ["t"], axis=0),
        h.make_node("Reshape", ["a", "t"], ["y"])],
        [("a", a)], [("y", a.reshape(2, 24, 1))],
        [("i0", np.array(0, np.int64)), ("ax0", np.array([0], np.int64)), ("one", np.array([1], np.int64)),
         ("two", np.array([2], np.int64)), ("four", np.array([4], np.int64)), ("m1", np.array([-1], np.int64))])
    # Resize: nearest asymmetric floor by scales, bilinear half_pixel by sizes.
    xr = r(1, 2, 3, 5)
    idx_h, idx_w = np.floor(np.arange(6) / 2).astype(int), np.floor(np.arange(10) / 2).astype(int)
    add("resize_nearest_x2", [h.make_node("Resize", ["x", "roi", "sc"], ["y"], mode="nearest",
                                          coordinate_transformation_mode="asymmetric", nearest_mode="floor")],
        [("x", xr)], [("y", xr[:, :, idx_h][:, :, :, idx_w])],
        [("roi", np.zeros(0, np.float32)), ("sc", np.array([1, 1, 2, 2], np.float32))], opset=11)

    def bilinear(x, oh, ow):
        ih, iw = x.shape[2:]
        def table(o, i):
            v = np.clip((np.arange(o) + 0.5) * i / o - 0.5, 0, i - 1)
            lo = np.floor(v).astype(int)
            return lo, np.minimum(lo + 1, i - 1), (v - lo).astype(np.float32)
        y0, y1, fy = table(oh, ih)
        x0, x1, fx = table(ow, iw)
        top = x[:, :, y0][:, :, :, x0] * (1 - fx) + x[:, :, y0][:, :, :, x1] * fx
        bot = x[:, :, y1][:, :, :, x0] * (1 - fx) + x[:, :, y1][:, :, :, x1] * fx
        return top * (1 - fy[:, None]) + bot * fy[:, None]
    add("resize_bilinear_sizes", [h.make_node("Resize", ["x", "roi", "", "sz"], ["y"], mode="linear",
                                              coordinate_transformation_mode="half_pixel")],
        [("x", xr)], [("y", bilinear(xr, 7, 4))],
        [("roi", np.zeros(0, np.float32)), ("sz", np.array([1, 2, 7, 4], np.int64))], opset=13)
    # Channels-last paths between convolutions: squeeze-excite (per-channel product), resize,
    # concatenation and a residual sum, all kept in the convolutions' layout.
    xs = r(2, 8, 6, 10)
    w1, w2 = r(16, 8, 1, 1), r(16, 8, 3, 3)
    c1 = np.maximum(conv_ref(xs, w1), 0)
    c2 = conv_ref(xs, w2, stride=(2, 2), pads=(1, 1, 1, 1))
    se = c1 * c1.mean(axis=(2, 3), keepdims=True)
    up = c2[:, :, np.repeat(np.arange(3), 2)][:, :, :, np.repeat(np.arange(5), 2)]
    cat = np.concatenate([se, up], 1)
    add("channels_last_block", [
        h.make_node("Conv", ["x", "w1"], ["c1r"], kernel_shape=[1, 1]), h.make_node("Relu", ["c1r"], ["c1"]),
        h.make_node("Conv", ["x", "w2"], ["c2"], kernel_shape=[3, 3], strides=[2, 2], pads=[1, 1, 1, 1]),
        h.make_node("GlobalAveragePool", ["c1"], ["g"]), h.make_node("Mul", ["c1", "g"], ["se"]),
        h.make_node("Resize", ["c2", "roi", "sc"], ["up"], mode="nearest", coordinate_transformation_mode="asymmetric",
                    nearest_mode="floor"),
        h.make_node("Concat", ["se", "up"], ["cat"], axis=1),
        h.make_node("Add", ["cat", "cat"], ["y"])],
        [("x", xs)], [("y", cat + cat)],
        [("w1", w1), ("w2", w2), ("roi", np.zeros(0, np.float32)), ("sc", np.array([1, 1, 2, 2], np.float32))], opset=11)
    # Several outputs, one of them an intermediate that is also read further on.
    a = r(3, 4)
    add("two_outputs", [h.make_node("Relu", ["a"], ["r"]), h.make_node("Add", ["r", "a"], ["y"])], [("a", a)],
        [("r", np.maximum(a, 0)), ("y", np.maximum(a, 0) + a)])
    fused_tails()
    # A small U-Net between convolutions in channel blocks: pooling, bilinear upsampling, both
    # orders of concatenation (the second puts a channel count that is not a whole number of
    # blocks first) and convolutions to one and three channels.
    xu = r(2, 4, 12, 16)
    wa, wb, w1, w3 = r(12, 4, 3, 3), r(24, 12, 3, 3), r(1, 36, 3, 3, lo=-0.1, hi=0.1), r(3, 36, 1, 1)
    ua = np.maximum(conv_ref(xu, wa, pads=(1, 1, 1, 1)), 0)
    ub = np.maximum(conv_ref(pool_ref(ua, (2, 2), (2, 2), (0, 0, 0, 0), "max"), wb, pads=(1, 1, 1, 1)), 0)
    up = bilinear(ub, 12, 16)
    y1 = 1 / (1 + np.exp(-conv_ref(np.concatenate([up, ua], 1), w1, pads=(1, 1, 1, 1))))
    add("channel_blocks_unet", [
        h.make_node("Conv", ["x", "wa"], ["ca"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]), h.make_node("Relu", ["ca"], ["a"]),
        h.make_node("MaxPool", ["a"], ["p"], kernel_shape=[2, 2], strides=[2, 2]),
        h.make_node("Conv", ["p", "wb"], ["cb"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]), h.make_node("Relu", ["cb"], ["b"]),
        h.make_node("Resize", ["b", "roi", "", "sz"], ["up"], mode="linear", coordinate_transformation_mode="half_pixel"),
        h.make_node("Concat", ["up", "a"], ["cat1"], axis=1), h.make_node("Concat", ["a", "up"], ["cat2"], axis=1),
        h.make_node("Conv", ["cat1", "w1"], ["c1"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]),
        h.make_node("Sigmoid", ["c1"], ["y1"]),
        h.make_node("Conv", ["cat2", "w3"], ["y3"], kernel_shape=[1, 1])],
        [("x", xu)], [("y1", y1), ("y3", conv_ref(np.concatenate([ua, up], 1), w3))],
        [("wa", wa), ("wb", wb), ("w1", w1), ("w3", w3), ("roi", np.zeros(0, np.float32)),
         ("sz", np.array([2, 24, 12, 16], np.int64))], opset=13)
    # 3x3 convolutions between convolutions (inputs in the kernels' layouts): uneven padding,
    # odd output sizes that end in half a 2x2 block, output channels that are not a whole
    # number of three-block columns (32 and 8), bias, Relu and Clip.
    xw = r(2, 8, 9, 11)
    w0, w1, b1, w2 = r(16, 8, 1, 1), r(32, 16, 3, 3), r(32), r(8, 32, 3, 3, lo=-0.2, hi=0.2)
    t1 = np.maximum(conv_ref(conv_ref(xw, w0), w1, b1, pads=(1, 0, 2, 1)), 0)
    add("conv3x3_between_convs", [
        h.make_node("Conv", ["x", "w0"], ["c0"], kernel_shape=[1, 1]),
        h.make_node("Conv", ["c0", "w1", "b1"], ["c1"], kernel_shape=[3, 3], pads=[1, 0, 2, 1]),
        h.make_node("Relu", ["c1"], ["r1"]),
        h.make_node("Conv", ["r1", "w2"], ["c2"], kernel_shape=[3, 3], pads=[0, 1, 1, 0]),
        h.make_node("Clip", ["c2", "lo", "hi"], ["y"])],
        [("x", xw)], [("y", np.clip(conv_ref(t1, w2, pads=(0, 1, 1, 0)), -0.5, 0.5))],
        [("w0", w0), ("w1", w1), ("b1", b1), ("w2", w2), ("lo", np.float32(-0.5)), ("hi", np.float32(0.5))], opset=11)
    images_mixed()
    with open(os.path.join(OUT, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")
    print(len(cases), "cases")


def images_mixed():
    """Graphs in which the images of a batch meet, so that running them one at a time would be
    wrong: across the first axis, through the batch's size, or by a reshape that interleaves."""
    a = r(3, 4)
    add("mix_softmax_over_batch", [h.make_node("Softmax", ["a"], ["y"], axis=0)], [("a", a)], [("y", softmax(a, 0))])
    add("mix_reverse_batch", [h.make_node("Slice", ["a", "st", "en", "ax", "sp"], ["s"]), h.make_node("Relu", ["s"], ["y"])],
        [("a", a)], [("y", np.maximum(a[::-1], 0))],
        [("st", np.array([-1], np.int64)), ("en", np.array([-(2 ** 63)], np.int64)), ("ax", np.array([0], np.int64)),
         ("sp", np.array([-1], np.int64))])
    add("mix_mean_over_batch", [h.make_node("ReduceMean", ["a"], ["m"], axes=[0]), h.make_node("Sub", ["a", "m"], ["y"])],
        [("a", a)], [("y", a - a.mean(0, keepdims=True))])
    add("mix_divide_by_batch_size", [
        h.make_node("Shape", ["a"], ["s"]), h.make_node("Gather", ["s", "i0"], ["n"], axis=0),
        h.make_node("Cast", ["n"], ["nf"], to=T.FLOAT), h.make_node("Div", ["a", "nf"], ["y"])],
        [("a", a)], [("y", a / 3)], [("i0", np.array(0, np.int64))])
    t = r(4, 2, 3)
    add("mix_interleave_by_reshape", [
        h.make_node("Transpose", ["a"], ["t"], perm=[1, 0, 2]), h.make_node("Reshape", ["t", "sh"], ["rs"]),
        h.make_node("Relu", ["rs"], ["y"])],
        [("a", t)], [("y", np.maximum(t.transpose(1, 0, 2).reshape(8, 3), 0))], [("sh", np.array([-1, 3], np.int64))])


def hswish(v):
    return v * np.clip(v + 3, 0, 6) / 6


def fused_tails():
    """What follows a convolution, fused into it at load: affine steps on both sides of a
    depthwise hard swish, per-channel steps and batch normalisation after a transposed
    convolution, a squeeze-and-excitation residual, a 3x3 convolution to 24 channels."""
    x = r(1, 32, 9, 11)
    w, bb = r(32, 1, 3, 3), r(32)
    yl = conv_ref(x, w, bb, pads=(1, 1, 1, 1), group=32) * 1.3 - 0.2
    add("conv_depthwise_affine_hardswish", [
        h.make_node("Conv", ["x", "w", "b"], ["c"], group=32, kernel_shape=[3, 3], pads=[1, 1, 1, 1]),
        h.make_node("Mul", ["s", "c"], ["m0"]), h.make_node("Add", ["m0", "t"], ["l"]),
        h.make_node("Add", ["l", "three"], ["a3"]), h.make_node("Clip", ["a3", "zero", "six"], ["cl"]),
        h.make_node("Mul", ["l", "cl"], ["m"]), h.make_node("Div", ["m", "six"], ["d"]),
        h.make_node("Mul", ["s2", "d"], ["d2"]), h.make_node("Add", ["d2", "t2"], ["y"])],
        [("x", x)], [("y", hswish(yl) * 0.7 + 0.4)],
        [("w", w), ("b", bb), ("s", np.array([1.3], np.float32)), ("t", np.array([-0.2], np.float32)),
         ("s2", np.array([0.7], np.float32)), ("t2", np.array([0.4], np.float32)),
         ("three", np.float32(3)), ("zero", np.float32(0)), ("six", np.float32(6))], opset=11)
    # ConvTranspose k2 s2 to 24 channels (a blocked layout with padding channels), then a
    # per-channel Add, BatchNormalization and Relu; then to one channel with Add and Sigmoid.
    xt = r(1, 16, 5, 7)
    w1, add1 = r(16, 24, 2, 2), r(1, 24, 1, 1)
    g, be, mu, var = r(24, lo=0.5, hi=1.5), r(24), r(24), r(24, lo=0.5, hi=2)
    w2, add2 = r(24, 1, 2, 2), np.full((1, 1, 1, 1), -0.1, np.float32)

    def deconv(v, wt):
        out = np.zeros((v.shape[0], wt.shape[1], v.shape[2] * 2, v.shape[3] * 2), np.float32)
        for i in range(2):
            for j in range(2):
                out[:, :, i::2, j::2] = np.einsum("nchw,cm->nmhw", v, wt[:, :, i, j])
        return out
    t1 = deconv(xt, w1) + add1
    t1 = (t1 - mu[None, :, None, None]) / np.sqrt(var[None, :, None, None] + 1e-5) * g[None, :, None, None] + \
        be[None, :, None, None]
    t1 = np.maximum(t1, 0)
    yt = 1 / (1 + np.exp(-(deconv(t1, w2) + add2)))
    add("conv_transpose_bias_bn_sigmoid", [
        h.make_node("ConvTranspose", ["x", "w1"], ["d1"], kernel_shape=[2, 2], strides=[2, 2]),
        h.make_node("Add", ["d1", "a1"], ["e1"]),
        h.make_node("BatchNormalization", ["e1", "g", "be", "mu", "var"], ["n1"], epsilon=1e-5),
        h.make_node("Relu", ["n1"], ["r1"]),
        h.make_node("ConvTranspose", ["r1", "w2"], ["d2"], kernel_shape=[2, 2], strides=[2, 2]),
        h.make_node("Add", ["d2", "a2"], ["e2"]), h.make_node("Sigmoid", ["e2"], ["y"])],
        [("x", xt)], [("y", yt)],
        [("w1", w1), ("a1", add1), ("g", g), ("be", be), ("mu", mu), ("var", var), ("w2", w2), ("a2", add2)])
    # x + x * hardsigmoid(conv(relu(conv(mean(x))))) with x from a 1x1 convolution.
    xs = r(2, 8, 6, 10)
    wc, wq, wp = r(32, 8, 1, 1), r(8, 32, 1, 1), r(32, 8, 1, 1)
    c = conv_ref(xs, wc)
    q = np.maximum(conv_ref(c.mean(axis=(2, 3), keepdims=True), wq), 0)
    gate = np.clip(conv_ref(q, wp) * 0.2 + 0.5, 0, 1)
    add("se_residual", [
        h.make_node("Conv", ["x", "wc"], ["c"], kernel_shape=[1, 1]),
        h.make_node("GlobalAveragePool", ["c"], ["p"]),
        h.make_node("Conv", ["p", "wq"], ["q0"], kernel_shape=[1, 1]), h.make_node("Relu", ["q0"], ["q"]),
        h.make_node("Conv", ["q", "wp"], ["g0"], kernel_shape=[1, 1]), h.make_node("HardSigmoid", ["g0"], ["g"]),
        h.make_node("Mul", ["c", "g"], ["cg"]), h.make_node("Add", ["c", "cg"], ["y"])],
        [("x", xs)], [("y", c + c * gate)], [("wc", wc), ("wq", wq), ("wp", wp)])
    x24 = r(1, 32, 12, 14)
    w24, b24 = r(24, 32, 3, 3), r(24)
    add("conv_3x3_to_24_relu", [
        h.make_node("Conv", ["x", "w", "b"], ["c"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]),
        h.make_node("Relu", ["c"], ["y"])],
        [("x", x24)], [("y", np.maximum(conv_ref(x24, w24, b24, pads=(1, 1, 1, 1)), 0))], [("w", w24), ("b", b24)])


if __name__ == "__main__":
    main()
