#!/usr/bin/python3
"""Trains the word detector on synthetic pages; resumable; exports ONNX at every checkpoint.

  /usr/bin/python3 tools/train/train_det.py --until 06:30 [--threads 4]

Stops on its own at the given UTC time (or after --minutes), leaving
tools/train/work/det/last.pt and tools/train/work/det/text-detection.onnx.
"""
import argparse
import datetime as dt
import math
import os
import shutil
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import det_data  # noqa: E402
import models  # noqa: E402
import synth  # noqa: E402

WORK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "work", "det")


def stop_time(args, start):
    if not args.until:
        return start + args.minutes * 60
    now = dt.datetime.now(dt.timezone.utc)
    hh, mm = map(int, args.until.split(":"))
    end_at = now.replace(hour=hh, minute=mm, second=0, microsecond=0)
    if end_at <= now:
        end_at += dt.timedelta(days=1)
    return start + (end_at - now).total_seconds()


def loss_fn(logits, mask, gaps=None):
    weight = None if gaps is None else 1.0 + 12.0 * gaps
    bce = F.binary_cross_entropy_with_logits(logits, mask, weight=weight)
    p = torch.sigmoid(logits)
    inter = (p * mask).sum()
    dice = 1 - (2 * inter + 1) / (p.sum() + mask.sum() + 1)
    return bce + 0.5 * dice


def validation_set(seed, n):
    rng = np.random.default_rng(seed)
    fonts = synth.heldout_fonts()
    source = synth.TextSource(rng)
    return [det_data.det_sample(det_data.make_page(rng, fonts, source), rng, 0.5)[:2] for _ in range(n)]


def evaluate(model, samples):
    """Pixel precision and recall at the engine's threshold 0.2."""
    model.eval()
    tp = fp = fn = 0.0
    with torch.no_grad():
        for x, m in samples:
            p = model(x[None, None])[0, 0] > 0.2
            m = m > 0.5
            tp += (p & m).sum().item()
            fp += (p & ~m).sum().item()
            fn += (~p & m).sum().item()
    models.train_mode(model)
    return tp / max(1, tp + fp), tp / max(1, tp + fn)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--until", help="UTC time HH:MM to stop at")
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--batch", type=int, default=4)
    ap.add_argument("--crop", type=int, default=384)
    ap.add_argument("--crops-per-page", type=int, default=4)
    ap.add_argument("--lr", type=float, help="peak learning rate (default 2e-3, 3e-4 when warm-started)")
    ap.add_argument("--warm-start", action="store_true",
                    help="without a checkpoint, start from the committed model file (BatchNorm frozen)")
    ap.add_argument("--seed", type=int, default=4321)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    os.makedirs(WORK, exist_ok=True)
    start = time.time()
    stop = stop_time(args, start)

    torch.manual_seed(args.seed)
    model = models.Detector()
    ckpt = os.path.join(WORK, "last.pt")
    opt, params, step, args.lr = models.start_training(
        model, ckpt, os.path.join(models.RESOURCES, "text-detection.onnx"), args.warm_start, args.lr, 2e-3, 3e-4)
    frozen = getattr(model, "frozen_bn", False)
    val = validation_set(77, 12)

    stream = det_data.PageStream(args.seed + step, args.batch, args.crop, args.crops_per_page)
    loader = torch.utils.data.DataLoader(stream, batch_size=None, num_workers=args.workers,
                                         persistent_workers=args.workers > 0, prefetch_factor=4)
    models.train_mode(model)
    t_last_save = time.time()
    losses = []
    run_start_step = step
    for x, m, gm in loader:
        frac = (time.time() - start) / max(1.0, stop - start)
        warm = min(1.0, (step - run_start_step + 1) / 200)
        lr = args.lr * warm * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * min(1.0, frac))))
        for g in opt.param_groups:
            g["lr"] = lr
        loss = loss_fn(model.logits(x), m, gm)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(params, 5.0)
        opt.step()
        losses.append(loss.item())
        step += 1
        if step % 25 == 0:
            print(f"step {step} loss {np.mean(losses):.4f} lr {lr:.2e} t {time.time() - start:.0f}s", flush=True)
            losses = []
        done = time.time() >= stop
        if done or time.time() - t_last_save > 480:
            torch.save({"model": model.state_dict(), "opt": opt.state_dict(), "step": step, "frozen_bn": frozen},
                       ckpt + ".tmp")
            os.replace(ckpt + ".tmp", ckpt)
            out = os.path.join(WORK, "text-detection.onnx")
            models.export_detector(model, out + ".tmp")
            os.replace(out + ".tmp", out)
            shutil.copyfile(out, os.path.join(WORK, f"text-detection-{step}.onnx"))  # to choose from later
            pr, rc = evaluate(model, val)
            print(f"saved step {step}: pixel precision {pr:.3f} recall {rc:.3f}", flush=True)
            t_last_save = time.time()
        if done:
            break
    print("finished", flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
