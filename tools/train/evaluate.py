#!/usr/bin/python3
"""Character error rates of a model pair on bench/zeln-eval/, through the Python model of the
engine's pipeline (tools/train/pipeline.py).

  /usr/bin/python3 tools/train/evaluate.py [--det CKPT] [--rec CKPT] [--show NAME]

By default the checkpoints in tools/train/work/ are used; --det and --rec also take exported
.onnx files. The error rate of a page is the edit
distance between expected and recognised text (runs of white space, line breaks included,
counted as one space) divided by the expected length; a category's rate sums over its pages.
"""
import argparse
import os
import subprocess
import sys
import time

import Levenshtein
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import models  # noqa: E402
import pipeline  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def load(cls, path):
    """A model from a training checkpoint or from an exported file."""
    if path.endswith(".onnx"):
        return models.warm_start(cls(), path).eval()
    return models.fold_bn(models.load_checkpoint(cls, path))


def norm(s):
    return " ".join(s.split())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--det", default=os.path.join(HERE, "work", "det", "last.pt"))
    ap.add_argument("--rec", default=os.path.join(HERE, "work", "rec", "last.pt"))
    ap.add_argument("--set", default=os.path.join(ROOT, "bench", "zeln-eval"))
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--show", help="print the recognised text of this page")
    ap.add_argument("--only", nargs="*", help="evaluate only these pages")
    ap.add_argument("--tesseract", action="store_true", help="also run the tesseract command on each page")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    det, rec = load(models.Detector, args.det), load(models.Recognizer, args.rec)
    totals = {}
    for row in open(os.path.join(args.set, "manifest.tsv")):
        name, cat = row.split()
        if args.only and name not in args.only:
            continue
        want = open(os.path.join(args.set, name + ".txt")).read()
        t = time.time()
        picture = os.path.join(args.set, name + ".png")
        if not os.path.exists(picture):
            picture = os.path.join(args.set, name + ".jpg")
        got = pipeline.ocr(det, rec, picture)
        dist = Levenshtein.distance(norm(want), norm(got))
        n = len(norm(want))
        e, c, te = totals.get(cat, (0, 0, 0))
        tdist = 0
        extra = ""
        if args.tesseract:
            r = subprocess.run(["tesseract", picture, "-", "-l", "eng"],
                               capture_output=True, text=True)
            tdist = Levenshtein.distance(norm(want), norm(r.stdout))
            extra = f"  tesseract {tdist / n if n else float(tdist):7.4f}"
        totals[cat] = (e + dist, c + n, te + tdist)
        rate = dist / n if n else float(dist)
        print(f"{name:28s} {cat:9s} CER {rate:7.4f} ({dist}/{n}) {time.time() - t:.1f}s{extra}", flush=True)
        if args.show == name:
            print(got)
    for cat, (e, c, te) in totals.items():
        extra = f"  tesseract {te / max(1, c):.4f}" if args.tesseract else ""
        print(f"{cat:9s} CER {e / max(1, c):.4f} ({e}/{c}){extra}")


if __name__ == "__main__":
    main()
