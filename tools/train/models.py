"""The two networks, BatchNorm folding and ONNX export."""
import copy
import os

import torch
import torch.nn as nn
import torch.nn.functional as F

import synth

RESOURCES = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "models"))


def cbr(cin, cout, k=3, stride=1, pad=None):
    if pad is None:
        pad = tuple(x // 2 for x in k) if isinstance(k, tuple) else k // 2
    return nn.Sequential(nn.Conv2d(cin, cout, k, stride, pad, bias=False), nn.BatchNorm2d(cout),
                         nn.ReLU(inplace=True))


class Recognizer(nn.Module):
    """All-convolutional line recogniser: [N,1,32,W] -> [floor(W/4), N, 97] log-probabilities."""

    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(
            cbr(1, 16), nn.MaxPool2d(2, 2),                 # 16 x W/2
            cbr(16, 32), nn.MaxPool2d(2, 2),                # 8 x W/4
            cbr(32, 64), cbr(64, 96), nn.MaxPool2d((2, 1), (2, 1)),  # 4 x W/4
            cbr(96, 128),
            cbr(128, 192, k=(4, 1), pad=(0, 0)),            # 1 x W/4
        )
        self.seq1 = cbr(192, 192, k=(1, 5))
        self.seq2 = cbr(192, 192, k=(1, 5))
        self.seq3 = cbr(192, 192, k=(1, 5))
        self.head = nn.Conv2d(192, synth.NUM_CLASSES, 1)

    def forward(self, x):
        x = self.body(x)
        x = x + self.seq1(x)
        x = x + self.seq2(x)
        x = x + self.seq3(x)
        x = self.head(x)                 # N, C, 1, T
        x = x.squeeze(2).permute(2, 0, 1)  # T, N, C
        return F.log_softmax(x, dim=2)


class Detector(nn.Module):
    """Small U-Net: [1,1,H,W] grey page -> [1,1,H,W] text probability."""

    def __init__(self):
        super().__init__()
        self.e0 = nn.Sequential(cbr(1, 12, stride=2), cbr(12, 12))       # 1/2
        self.e1 = nn.Sequential(cbr(12, 24), cbr(24, 24))                # 1/4
        self.e2 = nn.Sequential(cbr(24, 48), cbr(48, 48))                # 1/8
        self.e3 = nn.Sequential(cbr(48, 64), cbr(64, 64))                # 1/16
        self.e4 = nn.Sequential(cbr(64, 96), cbr(96, 96))                # 1/32
        self.d3 = cbr(96 + 64, 64)
        self.d2 = cbr(64 + 48, 48)
        self.d1 = cbr(48 + 24, 24)
        self.d0 = cbr(24 + 12, 16)
        self.head = nn.Conv2d(16, 1, 3, 1, 1)

    @staticmethod
    def up(x):
        return F.interpolate(x, scale_factor=2.0, mode="bilinear", align_corners=False)

    def logits(self, x):
        x0 = self.e0(x)
        x1 = self.e1(F.max_pool2d(x0, 2))
        x2 = self.e2(F.max_pool2d(x1, 2))
        x3 = self.e3(F.max_pool2d(x2, 2))
        x4 = self.e4(F.max_pool2d(x3, 2))
        y = self.d3(torch.cat([self.up(x4), x3], 1))
        y = self.d2(torch.cat([self.up(y), x2], 1))
        y = self.d1(torch.cat([self.up(y), x1], 1))
        y = self.d0(torch.cat([self.up(y), x0], 1))
        return self.up(self.head(y))

    def forward(self, x):
        return torch.sigmoid(self.logits(x))


def fold_bn(model):
    """Copy of the model in evaluation mode with every Conv+BatchNorm pair merged into the Conv."""
    model = copy.deepcopy(model).eval()

    def walk(m):
        names = list(m._modules.keys())
        for i, name in enumerate(names):
            child = m._modules[name]
            if isinstance(child, nn.BatchNorm2d) and i > 0 and isinstance(m._modules[names[i - 1]], nn.Conv2d):
                conv = m._modules[names[i - 1]]
                scale = child.weight / torch.sqrt(child.running_var + child.eps)
                conv.weight.data = conv.weight.data * scale[:, None, None, None]
                bias = conv.bias.data if conv.bias is not None else torch.zeros_like(child.running_mean)
                conv.bias = nn.Parameter((bias - child.running_mean) * scale + child.bias)
                m._modules[name] = nn.Identity()
            else:
                walk(child)

    with torch.no_grad():
        walk(model)
    return model


def freeze_bn(model):
    """Turns every BatchNorm into an identity that stays in evaluation mode, and gives every
    convolution a bias: the form of a network restored from an exported (folded) file."""
    with torch.no_grad():
        for m in model.modules():
            if isinstance(m, nn.Conv2d) and m.bias is None:
                m.bias = nn.Parameter(torch.zeros(m.out_channels))
            elif isinstance(m, nn.BatchNorm2d):
                m.weight.fill_(1.0)
                m.bias.zero_()
                m.running_mean.zero_()
                m.running_var.fill_(1.0 - m.eps)
                m.weight.requires_grad_(False)
                m.bias.requires_grad_(False)
    model.frozen_bn = True
    return model


def train_mode(model):
    """model.train(), with frozen BatchNorm layers kept in evaluation mode."""
    model.train()
    if getattr(model, "frozen_bn", False):
        for m in model.modules():
            if isinstance(m, nn.BatchNorm2d):
                m.eval()


def warm_start(model, onnx_path):
    """Loads the convolutions of an exported file into `model` (after freeze_bn): training then
    continues from the committed models when no checkpoint is left."""
    import onnx
    from onnx import numpy_helper
    freeze_bn(model)
    g = onnx.load(onnx_path).graph
    init = {t.name: numpy_helper.to_array(t) for t in g.initializer}
    nodes = [n for n in g.node if n.op_type == "Conv"]
    convs = [m for m in model.modules() if isinstance(m, nn.Conv2d)]
    if len(nodes) != len(convs):
        raise ValueError(f"{onnx_path}: {len(nodes)} convolutions, the model has {len(convs)}")
    with torch.no_grad():
        for n, c in zip(nodes, convs):
            w = torch.from_numpy(init[n.input[1]].copy())
            if w.shape != c.weight.shape:
                raise ValueError(f"{onnx_path}: weights {tuple(w.shape)} for a {tuple(c.weight.shape)} convolution")
            c.weight.copy_(w)
            c.bias.copy_(torch.from_numpy(init[n.input[2]].copy()) if len(n.input) > 2 else torch.zeros_like(c.bias))
    return model


def start_training(model, ckpt, committed, warm, lr, lr_scratch, lr_warm):
    """Optimiser and step for a training run: resumes `ckpt` when it exists, else (with `warm`)
    starts from the committed file `committed`. `lr` None picks lr_warm or lr_scratch.
    Returns (optimiser, trained parameters, step, peak learning rate)."""
    st = torch.load(ckpt) if os.path.exists(ckpt) else None
    if st is not None and st.get("frozen_bn"):
        freeze_bn(model)
    elif st is None and warm and os.path.exists(committed):
        warm_start(model, committed)
        print(f"warm start from {committed}", flush=True)
    if lr is None:
        lr = lr_warm if getattr(model, "frozen_bn", False) else lr_scratch
    params = [p for p in model.parameters() if p.requires_grad]
    opt = torch.optim.AdamW(params, lr=lr, weight_decay=1e-4)
    step = 0
    if st is not None:
        model.load_state_dict(st["model"])
        opt.load_state_dict(st["opt"])
        step = st["step"]
        print(f"resumed at step {step}", flush=True)
    return opt, params, step, lr


def load_checkpoint(cls, path):
    """A model from a training checkpoint, plain or restored from a folded file."""
    st = torch.load(path)
    m = cls()
    if st.get("frozen_bn"):
        freeze_bn(m)
    m.load_state_dict(st["model"])
    return m


def constants_to_initializers(path):
    """Moves Constant nodes into graph initializers and bypasses Identity nodes, so the file holds
    only compute operators."""
    import onnx
    from onnx import numpy_helper
    m = onnx.load(path)
    keep = []
    for node in m.graph.node:
        if node.op_type == "Constant" and len(node.attribute) == 1 and node.attribute[0].name == "value":
            t = onnx.TensorProto()
            t.CopyFrom(node.attribute[0].t)
            t.name = node.output[0]
            m.graph.initializer.append(t)
        elif node.op_type == "Identity" and node.output[0] not in [o.name for o in m.graph.output]:
            src, dst = node.input[0], node.output[0]
            for other in m.graph.node:
                for i, name in enumerate(other.input):
                    if name == dst:
                        other.input[i] = src
        else:
            keep.append(node)
    del m.graph.node[:]
    m.graph.node.extend(keep)
    onnx.checker.check_model(m)
    onnx.save(m, path)


def export_recognizer(model, path):
    m = fold_bn(model)
    x = torch.full((2, 1, synth.REC_HEIGHT, 200), -0.5)
    torch.onnx.export(m, x, path, opset_version=13, input_names=["input"], output_names=["output"],
                      dynamic_axes={"input": {0: "batch", 3: "width"}, "output": {0: "time", 1: "batch"}},
                      do_constant_folding=True)
    constants_to_initializers(path)


def export_detector(model, path):
    m = fold_bn(model)
    x = torch.full((1, 1, synth.DET_H, synth.DET_W), 0.5)
    torch.onnx.export(m, x, path, opset_version=13, input_names=["input"], output_names=["output"],
                      do_constant_folding=True)
    constants_to_initializers(path)
