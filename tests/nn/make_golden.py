#!/usr/bin/python3
"""Makes the golden fixtures for the Paddle model tests: rendered text as 8-bit RGB planes, and
what onnxruntime (the peer in ../shared/bench/ort-peer, installed with npm) computes from it.

    /usr/bin/python3 tests/nn/make_golden.py /tmp/ort-peer

Inputs are normalised exactly as the tests do: detector (v/255 - mean)/std with the ImageNet
mean and std, recogniser (v/255 - 0.5)/0.5.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(HERE, "data")
MODELS = os.path.join(ROOT, "resources", "models", "paddle")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

DET_H, DET_W = 128, 320
REC_W = 320
REC_TEXTS = ["Hello, world 42", "glyphtide OCR", "The quick brown fox"]


def render(w, h, lines, size):
    img = Image.new("RGB", (w, h), (255, 255, 255))
    d = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, size)
    y = 4
    for text in lines:
        d.text((6, y), text, fill=(10, 10, 10), font=font)
        y += int(size * 1.4)
    return np.asarray(img, dtype=np.uint8).transpose(2, 0, 1).copy()  # CHW


def det_float(u8):
    mean = np.array([0.485, 0.456, 0.406], dtype=np.float32).reshape(3, 1, 1)
    std = np.array([0.229, 0.224, 0.225], dtype=np.float32).reshape(3, 1, 1)
    return ((u8.astype(np.float32) / np.float32(255.0)) - mean) / std


def rec_float(u8):
    return ((u8.astype(np.float32) / np.float32(255.0)) - np.float32(0.5)) / np.float32(0.5)


def peer_dump(peer, model, x, tmp):
    inp, out = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
    x.astype("<f4").tofile(inp)
    shape = "x".join(str(d) for d in x.shape)
    r = subprocess.run(["node", os.path.join(peer, "peer.js"), "dump", model, inp, shape, out],
                       check=True, capture_output=True, text=True)
    dims = json.loads(r.stdout)["dims"]
    return np.fromfile(out, dtype="<f4").reshape(dims)


def main():
    peer = sys.argv[1] if len(sys.argv) > 1 else "/tmp/ort-peer"
    os.makedirs(DATA, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        det = render(DET_W, DET_H, ["Invoice 2024-117", "Total: 1,284.50 EUR", "Thank you!"], 26)
        det.tofile(os.path.join(DATA, "det_input.u8"))
        m = peer_dump(peer, os.path.join(MODELS, "det.onnx"), det_float(det)[None], tmp)
        m.astype("<f4").tofile(os.path.join(DATA, "det_map.f32"))
        print("det map", m.shape, float(m.min()), float(m.max()), int((m > 0.3).sum()))

        crops = np.stack([render(REC_W, 48, [t], 30) for t in REC_TEXTS])
        crops.tofile(os.path.join(DATA, "rec_input.u8"))
        p = peer_dump(peer, os.path.join(MODELS, "rec.onnx"), rec_float(crops), tmp)
        arg = p.argmax(-1).astype("<i4")
        top = np.take_along_axis(p, arg[..., None], -1)[..., 0].astype("<f4")
        arg.tofile(os.path.join(DATA, "rec_argmax.i32"))
        top.tofile(os.path.join(DATA, "rec_top.f32"))
        # Two full probability rows of the first crop, for an element-wise check.
        p[0, [3, 10]].astype("<f4").tofile(os.path.join(DATA, "rec_rows.f32"))
        print("rec probs", p.shape, arg[0][:20])


if __name__ == "__main__":
    main()
