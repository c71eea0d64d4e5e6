#!/usr/bin/python3
"""Trains the line recogniser on synthetic lines; resumable; exports ONNX at every checkpoint.

  /usr/bin/python3 tools/train/train_rec.py --until 06:30 [--threads 4]

Stops on its own at the given UTC time (or after --minutes), leaving
tools/train/work/rec/last.pt and tools/train/work/rec/text-recognition.onnx (or in --work DIR).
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import models  # noqa: E402
import rec_data  # noqa: E402
import synth  # noqa: E402

WORK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "work", "rec")


def greedy(logp):
    """[T, C] log-probabilities -> text."""
    best = logp.argmax(1).tolist()
    out, prev = [], 0
    for c in best:
        if c != 0 and c != prev:
            out.append(synth.ALPHABET[c - 1])
        prev = c
    return "".join(out)


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, cb in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb))
        prev = cur
    return prev[-1]


def validation_set(fonts, seed, n):
    rng = np.random.default_rng(seed)
    source = synth.TextSource(rng)
    out = []
    while len(out) < n:
        s = rec_data.render_line(rng, fonts, source, strength=0.5)
        if s is not None:
            out.append(s)
    return out


def evaluate(model, samples):
    model.eval()
    errs = chars = 0
    with torch.no_grad():
        for i in range(0, len(samples), 16):
            chunk = sorted(samples[i:i + 16], key=lambda s: s[1])
            x, _, _, texts = rec_data.collate(chunk)
            logp = model(x)
            for j, t in enumerate(texts):
                errs += edit_distance(greedy(logp[:, j]), t)
                chars += len(t)
    models.train_mode(model)
    return errs / max(1, chars)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--until", help="UTC time HH:MM to stop at")
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--batch", type=int, default=24)
    ap.add_argument("--lr", type=float, help="peak learning rate (default 1.5e-3, 5e-4 when warm-started)")
    ap.add_argument("--warm-start", action="store_true",
                    help="without a checkpoint, start from the committed model file (BatchNorm frozen)")
    ap.add_argument("--from", dest="start_file", default=os.path.join(models.RESOURCES, "text-recognition.onnx"),
                    help="the exported file --warm-start starts from (default: the committed one)")
    ap.add_argument("--seed", type=int, default=1234)
    ap.add_argument("--work", default=WORK, help="where checkpoints and exports go (default work/rec)")
    args = ap.parse_args()
    work = args.work
    torch.set_num_threads(args.threads)
    os.makedirs(work, exist_ok=True)
    start = time.time()
    if args.until:
        now = dt.datetime.now(dt.timezone.utc)
        hh, mm = map(int, args.until.split(":"))
        end_at = now.replace(hour=hh, minute=mm, second=0, microsecond=0)
        if end_at <= now:
            end_at += dt.timedelta(days=1)
        stop = start + (end_at - now).total_seconds()
    else:
        stop = start + args.minutes * 60

    torch.manual_seed(args.seed)
    model = models.Recognizer()
    ckpt = os.path.join(work, "last.pt")
    opt, params, step, args.lr = models.start_training(
        model, ckpt, args.start_file, args.warm_start, args.lr, 1.5e-3, 5e-4)
    frozen = getattr(model, "frozen_bn", False)
    val_train = validation_set(synth.train_fonts(), 99, 200)
    val_held = validation_set(synth.heldout_fonts(), 98, 200)

    stream = rec_data.LineStream(args.seed + step, args.batch)
    loader = torch.utils.data.DataLoader(stream, batch_size=None, num_workers=args.workers,
                                         persistent_workers=args.workers > 0, prefetch_factor=4)
    ctc = torch.nn.CTCLoss(blank=0, zero_infinity=True)
    models.train_mode(model)
    t_last_save = time.time()
    losses = []
    run_start_step = step
    for x, labels, lengths, _ in loader:
        frac = (time.time() - start) / max(1.0, stop - start)
        warm = min(1.0, (step - run_start_step + 1) / 300)
        lr = args.lr * warm * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * min(1.0, frac))))
        for g in opt.param_groups:
            g["lr"] = lr
        logp = model(x)
        T = logp.shape[0]
        loss = ctc(logp, labels, torch.full((x.shape[0],), T, dtype=torch.long), lengths)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(params, 5.0)
        opt.step()
        losses.append(loss.item())
        step += 1
        if step % 50 == 0:
            print(f"step {step} loss {np.mean(losses):.4f} lr {lr:.2e} width {x.shape[3]} "
                  f"t {time.time() - start:.0f}s", flush=True)
            losses = []
        done = time.time() >= stop
        if done or time.time() - t_last_save > 480:
            torch.save({"model": model.state_dict(), "opt": opt.state_dict(), "step": step, "frozen_bn": frozen},
                       ckpt + ".tmp")
            os.replace(ckpt + ".tmp", ckpt)
            models.export_recognizer(model, os.path.join(work, "text-recognition.onnx.tmp"))
            os.replace(os.path.join(work, "text-recognition.onnx.tmp"),
                       os.path.join(work, "text-recognition.onnx"))
            shutil.copyfile(os.path.join(work, "text-recognition.onnx"),
                            os.path.join(work, f"text-recognition-{step}.onnx"))  # to choose from later
            ct, ch = evaluate(model, val_train), evaluate(model, val_held)
            print(f"saved step {step}: CER train-fonts {ct:.4f} held-out fonts {ch:.4f}", flush=True)
            t_last_save = time.time()
        if done:
            break
    print("finished", flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
