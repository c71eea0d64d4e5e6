#!/usr/bin/python3
"""Checks the exported files: ONNX validity, operator set, declared shapes, and (when the
onnxruntime peer of bench/ is installed) that it computes what torch computes, for several
batch sizes and widths of the recogniser.

  /usr/bin/python3 tools/train/check_onnx.py [--peer /tmp/ort-peer] [--from-files]
  /usr/bin/python3 tools/train/check_onnx.py --peer tools/train/nn-dump --from-files   # our engine
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import onnx
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import models  # noqa: E402
import synth  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
ALLOWED = {"Conv", "ConvTranspose", "Relu", "Sigmoid", "HardSigmoid", "Clip", "BatchNormalization",
           "MaxPool", "AveragePool", "GlobalAveragePool", "MatMul", "Add", "Sub", "Mul", "Div",
           "Concat", "Reshape", "Transpose", "Squeeze", "Unsqueeze", "Resize", "Softmax",
           "LogSoftmax", "Slice", "Shape", "Gather", "Cast"}


def dims(m):
    return [d.dim_value if d.HasField("dim_value") else d.dim_param
            for d in m.graph.input[0].type.tensor_type.shape.dim]


def peer_run(peer, model, x):
    """Runs the model on onnxruntime (peer folder) or on a program called as PROG MODEL IN SHAPE OUT."""
    with tempfile.TemporaryDirectory() as d:
        xi, yo = os.path.join(d, "x.f32"), os.path.join(d, "y.f32")
        x.numpy().astype("<f4").tofile(xi)
        shape = "x".join(str(s) for s in x.shape)
        if os.path.isdir(peer):
            cmd, cwd = ["node", os.path.join(peer, "peer.js"), "dump", model, xi, shape, yo], peer
        else:
            cmd, cwd = [peer, model, xi, shape, yo], None
        r = subprocess.run(cmd, check=True, capture_output=True, text=True, cwd=cwd)
        out_dims = json.loads(r.stdout.strip().splitlines()[-1])["dims"]
        return np.fromfile(yo, "<f4").reshape(out_dims)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer", default="/tmp/ort-peer",
                    help="onnxruntime peer folder, or a program run as PROG MODEL IN.f32 SHAPE OUT.f32")
    ap.add_argument("--det-ckpt", default=os.path.join(HERE, "work", "det", "last.pt"))
    ap.add_argument("--rec-ckpt", default=os.path.join(HERE, "work", "rec", "last.pt"))
    ap.add_argument("--from-files", action="store_true",
                    help="compare against torch networks loaded from the committed files, not checkpoints")
    args = ap.parse_args()
    det_path = os.path.join(ROOT, "resources", "models", "text-detection.onnx")
    rec_path = os.path.join(ROOT, "resources", "models", "text-recognition.onnx")
    size = 0
    for p in (det_path, rec_path):
        m = onnx.load(p)
        onnx.checker.check_model(m)
        ops = {n.op_type for n in m.graph.node}
        bad = ops - ALLOWED
        print(f"{os.path.basename(p)}: input {dims(m)} ops {sorted(ops)}" + (f" UNSUPPORTED {bad}" if bad else ""))
        size += os.path.getsize(p)
    print(f"total size {size / 1e6:.2f} MB")
    if os.path.isdir(args.peer) and not os.path.exists(os.path.join(args.peer, "node_modules")):
        print("onnxruntime peer not installed; skipping numeric comparison")
        return
    torch.manual_seed(0)
    if args.from_files:
        det = models.warm_start(models.Detector(), det_path)
        rec = models.warm_start(models.Recognizer(), rec_path)
    else:
        det = models.load_checkpoint(models.Detector, args.det_ckpt)
        rec = models.load_checkpoint(models.Recognizer, args.rec_ckpt)
    det, rec = models.fold_bn(det), models.fold_bn(rec)
    x = torch.rand(1, 1, synth.DET_H, synth.DET_W) - 0.5
    with torch.no_grad():
        want = det(x).numpy()
    got = peer_run(args.peer, det_path, x)
    print(f"detector: max |torch - runner| = {np.abs(want - got).max():.2e}")
    for n, w in ((1, 50), (3, 200), (7, 650), (20, 1000), (2, 2400)):
        x = torch.rand(n, 1, synth.REC_HEIGHT, w) - 0.5
        with torch.no_grad():
            want = rec(x).numpy()
        got = peer_run(args.peer, rec_path, x)
        assert got.shape == (w // 4, n, synth.NUM_CLASSES), got.shape
        # each sample of a batch is independent of the others
        with torch.no_grad():
            alone = rec(x[-1:]).numpy()
        print(f"recogniser N={n:2d} W={w:4d}: output {list(got.shape)} max diff {np.abs(want - got).max():.2e}"
              f", sample alone vs in batch {np.abs(alone[:, 0] - want[:, -1]).max():.2e}")


if __name__ == "__main__":
    main()
