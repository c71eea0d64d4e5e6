#!/usr/bin/python3
"""average.py OUT.onnx A.onnx B.onnx ...

Writes OUT.onnx: the graph of A.onnx with every floating-point initializer replaced by the mean of
that initializer over all the files. The files must be exports of one model (the same graph, the
same initializers in the same order), e.g. two checkpoints of one training lineage.
"""
import sys

import numpy as np
import onnx
from onnx import numpy_helper


def main() -> None:
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    out, files = sys.argv[1], sys.argv[2:]
    models = [onnx.load(f) for f in files]
    first = models[0].graph.initializer
    for m, f in zip(models[1:], files[1:]):
        names = [x.name for x in m.graph.initializer]
        if names != [x.name for x in first]:
            sys.exit(f"{f}: its initializers are not those of {files[0]}")
    for i, x in enumerate(first):
        values = [numpy_helper.to_array(m.graph.initializer[i]) for m in models]
        if values[0].dtype.kind == "f":
            mean = np.mean(values, axis=0).astype(values[0].dtype)
            first[i].CopyFrom(numpy_helper.from_array(mean, x.name))
    onnx.save(models[0], out)


if __name__ == "__main__":
    main()
