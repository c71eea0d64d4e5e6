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
    det = models.load_checkpoint(models.Detector, os.path.join(HERE, "work", "det", "last.pt"))
    models.export_detector(det, os.path.join(OUT, "text-detection.onnx"))
    rec = models.load_checkpoint(models.Recognizer, os.path.join(HERE, "work", "rec", "last.pt"))
    models.export_recognizer(rec, os.path.join(OUT, "text-recognition.onnx"))
    print("wrote", OUT)


if __name__ == "__main__":
    main()
