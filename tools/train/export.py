#!/usr/bin/python3
"""Exports the latest checkpoints of tools/train/work/ into resources/models/."""
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import models  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.abspath(os.path.join(HERE, "..", "..", "resources", "models"))


def main():
    os.makedirs(OUT, exist_ok=True)
    det = models.Detector()
    det.load_state_dict(torch.load(os.path.join(HERE, "work", "det", "last.pt"))["model"])
    models.export_detector(det, os.path.join(OUT, "text-detection.onnx"))
    rec = models.Recognizer()
    rec.load_state_dict(torch.load(os.path.join(HERE, "work", "rec", "last.pt"))["model"])
    models.export_recognizer(rec, os.path.join(OUT, "text-recognition.onnx"))
    print("wrote", OUT)


if __name__ == "__main__":
    main()
