"""Line samples for the recogniser, cut and scaled the way the engine cuts detected lines."""
import math

import numpy as np
import torch
from PIL import Image, ImageDraw

import pipeline
import synth


def _label(text):
    text = " ".join(text.split())
    return text, [synth.CHAR_TO_LABEL[c] for c in text]


def word_polygon(rng, font, text, x0, s, box):
    """The engine's line polygon for `text` drawn at x0 (page scale s) inside box (l, t, r, b):
    word tops left to right, then word bottoms right to left."""
    le, t, ri, b = box
    h = b - t
    spans, start = [], None
    for i, ch in enumerate(text + " "):
        if ch != " " and start is None:
            start = i
        elif ch == " " and start is not None:
            spans.append([start, i])
            start = None
    groups = [spans[0]]
    for sp in spans[1:]:
        if rng.random() < 0.4:
            groups[-1][1] = sp[1]
        else:
            groups.append(sp)
    words = []
    for k, (a, e) in enumerate(groups):
        wl = (x0 + font.getlength(text[:a])) * s - h * rng.uniform(0.0, 0.2)
        wr = (x0 + font.getlength(text[:e])) * s + h * rng.uniform(0.0, 0.2)
        if k == 0:
            wl = le
        if k == len(groups) - 1:
            wr = ri
        wt = t + h * rng.uniform(-0.08, 0.1)
        wb = b - h * rng.uniform(-0.08, 0.1)
        words.append((math.floor(wl), math.floor(wt), math.ceil(wr), math.ceil(wb)))
    pts = [p for (wl, wt, wr, wb) in words for p in ((wl, wt), (wr, wt))]
    pts += [p for (wl, wt, wr, wb) in reversed(words) for p in ((wr, wb), (wl, wb))]
    return np.array(pts, np.int32)


def render_line(rng, fonts, source, max_chars=None, upscale=None, clutter=True, strength=1.0):
    """One recogniser sample: (tensor [H, W], width, text, labels) or None when unusable."""
    path = fonts[rng.integers(0, len(fonts))]
    size = int(round(math.exp(rng.uniform(math.log(11), math.log(50)))))
    font = synth.load_font(path, size)
    if max_chars is None:
        max_chars = int(rng.integers(1, 70))
    text, labels = _label(source.line(max_chars))
    if not labels:
        return None
    bg, ink = synth.colours(rng)
    cap_top, desc_bottom, asc, desc = synth.line_metrics(font)
    length = font.getlength(text)
    margin = int(size * 1.5) + 4
    W = int(length) + 2 * margin
    pitch = int(size * rng.uniform(1.05, 1.6))
    H = 3 * pitch + 2 * margin
    base = margin + pitch + asc
    img = Image.new("L", (W, H), bg)
    d = ImageDraw.Draw(img)
    x0 = margin
    d.text((x0, base), text, font=font, fill=ink, anchor="ls")
    if clutter and rng.random() < 0.35:
        for dy in (-pitch, pitch):
            if rng.random() < 0.7:
                other = source.line(max(3, len(text) + 5))
                d.text((x0 + int(rng.integers(-size, size)), base + dy), other, font=font, fill=ink,
                       anchor="ls")
    if clutter and rng.random() < 0.1:
        # a rule or box edge close to the text, as in tables and UI widgets
        y = base + desc_bottom + int(rng.integers(1, max(2, size // 3)))
        d.line([(0, y), (W, y)], fill=ink, width=int(rng.integers(1, 3)))
    l, _, r, _ = d.textbbox((x0, base), text, font=font, anchor="ls")
    img = synth.degrade(img, rng, strength)
    if upscale is None:
        upscale = rng.random() < 0.75
    s = 1
    if upscale:
        img = img.resize((img.width * 2, img.height * 2), Image.LANCZOS)
        s = 2
    page = synth.to_tensor(np.asarray(img))
    top, bottom = (base + cap_top) * s, (base + desc_bottom) * s
    h = bottom - top
    t = math.floor(top + h * rng.uniform(-0.3, 0.15))
    b = math.ceil(bottom + h * rng.uniform(-0.12, 0.3))
    le = math.floor(l * s - h * rng.uniform(-0.05, 0.4))
    ri = math.ceil(r * s + h * rng.uniform(-0.05, 0.4))
    if b - t < 4 or ri - le < 4:
        return None
    if rng.random() < 0.75:
        # Cut along a polygon of word boxes, as the engine cuts a detected line: each box with
        # its own top and bottom, neighbouring words sometimes found as one.
        poly = word_polygon(rng, font, text, x0, s, (le, t, ri, b))
        bx0, by0 = poly[:, 0].min(), poly[:, 1].min()
        width = synth.rec_width(int(poly[:, 0].max() - bx0), int(poly[:, 1].max() - by0))
        if width < 1:
            return None
        line = pipeline.prepare_text_line(page, poly, width, synth.REC_HEIGHT)
    else:
        line, width = synth.rec_line(page, (le, t, ri, b))
    group = (width + 49) // 50 * 50
    if group // 4 < 2 * len(labels) + 1:
        return None
    return line, width, text, labels


def collate(samples):
    """Left-aligned batch [N, 1, H, Wmax rounded up to 50] filled with -0.5."""
    wmax = max(s[1] for s in samples)
    group = (wmax + 49) // 50 * 50
    x = torch.full((len(samples), 1, synth.REC_HEIGHT, group), -0.5)
    for i, s in enumerate(samples):
        x[i, 0, :, :s[1]] = s[0]
    labels = torch.tensor([l for s in samples for l in s[3]], dtype=torch.long)
    lengths = torch.tensor([len(s[3]) for s in samples], dtype=torch.long)
    return x, labels, lengths, [s[2] for s in samples]


class LineStream(torch.utils.data.IterableDataset):
    def __init__(self, seed, batch, fonts=None):
        self.seed, self.batch, self.fonts = seed, batch, fonts

    def __iter__(self):
        info = torch.utils.data.get_worker_info()
        wid = info.id if info else 0
        rng = np.random.default_rng([self.seed, wid])
        fonts = self.fonts or synth.train_fonts()
        source = synth.TextSource(rng)
        while True:
            max_chars = int(rng.integers(2, 70))
            pool = []
            while len(pool) < 2 * self.batch:
                s = render_line(rng, fonts, source, max_chars=int(rng.integers(1, max_chars + 1)))
                if s is not None:
                    pool.append(s)
            pool.sort(key=lambda s: s[1])
            yield collate(pool[:self.batch])
            yield collate(pool[self.batch:])
