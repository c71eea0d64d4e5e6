"""Synthetic pages for the detector: documents, screenshots and sparse text, with word boxes.

Pages go through the adapter's upscale and the detector's pad-and-squash, and the masks are
drawn in the detector's own grid from the word boxes mapped the same way.
"""
import math

import cv2
import numpy as np
import torch
from PIL import Image, ImageDraw

import browser
import photo
import synth


class Page:
    def __init__(self, w, h, bg):
        self.img = Image.new("L", (w, h), bg)
        self.draw = ImageDraw.Draw(self.img)
        self.boxes = []  # (l, t, r, b) per word, page pixels: ink left/right, cap top, descender bottom
        self.gaps = []   # (l, t, r, b) of the space between neighbouring words of a line
        self.lines = []  # [(word, (l, t, r, b)), ...] per line drawn, in page pixels
        self.warp = None  # 3x3 matrix the picture was warped with; boxes stay in unwarped pixels
        self.bg, self.ink = bg, 0
        self.scanned = False

    def distort(self, rng, max_deg=2.0, perspective=0.0):
        """Rotates (and tilts) the picture; the boxes follow through self.warp."""
        m = synth.random_warp(rng, self.img.width, self.img.height, max_deg, perspective)
        self.img = synth.warp_image(self.img, m, self.bg)
        self.warp = m if self.warp is None else m @ self.warp
        self.draw = ImageDraw.Draw(self.img)

    def text_line(self, x, base, text, font, ink, spacing=None):
        """Draws one line of words starting at x on the given baseline; returns its right end."""
        cap_top, desc_bottom, _, _ = synth.line_metrics(font)
        words = text.split()
        if not words:
            return x
        sp = font.getlength(" ") if spacing is None else spacing
        prev_r = None
        drawn = []
        for w in words:
            self.draw.text((x, base), w, font=font, fill=ink, anchor="ls")
            l, _, r, _ = self.draw.textbbox((x, base), w, font=font, anchor="ls")
            if r > l:
                self.boxes.append((l, base + cap_top, r, base + desc_bottom))
                drawn.append((w, self.boxes[-1]))
                if prev_r is not None and l > prev_r:
                    self.gaps.append((prev_r, base + cap_top, l, base + desc_bottom))
                prev_r = r
            x += font.getlength(w) + sp
        if drawn:
            self.lines.append(drawn)
        return x - sp


def _contrasting(rng, ink):
    """A fill colour that keeps text of the given ink readable on it."""
    lo, hi = ink - 90, ink + 90
    choices = ([(0, lo)] if lo > 0 else []) + ([(hi, 255)] if hi < 255 else [])
    a, b = choices[int(rng.integers(0, len(choices)))]
    return int(rng.integers(a, b + 1))


def _font(rng, fonts, size):
    return synth.load_font(fonts[rng.integers(0, len(fonts))], max(6, int(size)))


def _clutter(page, rng, n, ink):
    w, h = page.img.size
    d = page.draw
    for _ in range(n):
        k = rng.integers(0, 5)
        x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
        x1, y1 = x0 + int(rng.integers(5, max(6, w // 3))), y0 + int(rng.integers(5, max(6, h // 3)))
        col = int(rng.integers(0, 256))
        if k == 0:
            d.line([(x0, y0), (x1, y0)], fill=ink, width=int(rng.integers(1, 4)))
        elif k == 1:
            d.line([(x0, y0), (x0, y1)], fill=ink, width=int(rng.integers(1, 4)))
        elif k == 2:
            d.rectangle([x0, y0, x1, y1], outline=ink, width=int(rng.integers(1, 3)))
        elif k == 3:
            r = int(rng.integers(3, 30))
            d.ellipse([x0, y0, x0 + r, y0 + r], fill=col)
        else:
            d.rectangle([x0, y0, x0 + int(rng.integers(4, 40)), y0 + int(rng.integers(4, 40))], fill=col)


def document(rng, fonts, source):
    dpi = rng.choice([72, 96, 100, 120, 150, 150, 200, 300])
    inch_w, inch_h = (8.27, 11.69) if rng.random() < 0.6 else (8.5, 11.0)
    if rng.random() < 0.15:
        inch_w, inch_h = inch_h, inch_w
    W, H = int(inch_w * dpi), int(inch_h * dpi)
    bg, ink = synth.colours(rng)
    page = Page(W, H, bg)
    page.ink = ink
    pt = rng.uniform(8, 14)
    size = pt / 72 * dpi
    margin = int(rng.uniform(0.4, 1.2) * dpi)
    ncol = int(rng.choice([1, 1, 1, 2, 2, 3]))
    gutter = int(rng.uniform(0.2, 0.5) * dpi)
    colw = (W - 2 * margin - (ncol - 1) * gutter) / ncol
    body = _font(rng, fonts, size)
    lead = rng.uniform(1.05, 1.6)
    for c in range(ncol):
        x0 = margin + c * (colw + gutter)
        y = margin + size
        while y < H - margin:
            k = rng.random()
            if k < 0.12:
                f = _font(rng, fonts, size * rng.uniform(1.2, 2.2))
                y += f.size * 0.8
                page.text_line(x0, int(y), source.line(int(rng.integers(5, 40))), f, ink)
                y += f.size * lead
            elif k < 0.2:
                y += size * rng.uniform(0.5, 2.0)
            else:
                nlines = int(rng.integers(1, 12))
                justify = rng.random() < 0.4
                for i in range(nlines):
                    if y >= H - margin:
                        break
                    text, width = _fill(source, body, colw, rng)
                    sp = None
                    nw = len(text.split())
                    if justify and i < nlines - 1 and nw > 1:
                        sp = body.getlength(" ") + (colw - width) / (nw - 1)
                    indent = size * 2 if (i == 0 and rng.random() < 0.3) else 0
                    page.text_line(x0 + indent, int(y), text, body, ink, sp)
                    y += size * lead
                y += size * rng.uniform(0.3, 1.2)
    # the gutters between columns, weighted like the spaces between words: columns stay apart
    for c in range(ncol - 1):
        right = margin + c * (colw + gutter) + colw
        page.gaps.append((right, margin, right + gutter, H - margin))
    if rng.random() < 0.3:
        _clutter(page, rng, int(rng.integers(1, 6)), ink)
    return page


# Picture sizes of phone photographs (width, height of a portrait frame).
PHOTO_FRAMES = [(900, 1200), (1200, 1600), (1200, 1600), (1500, 2000), (2000, 2667), (3000, 4000)]


def photographed(rng, fonts, source):
    """A document page printed dark on paper and photographed with a phone: seen at a slant,
    unevenly lit with a shadow, out of focus, noisy and stored as strong JPEG."""
    page = document(rng, fonts, source)
    if page.bg < page.ink:
        page.img = Image.eval(page.img, lambda v: 255 - v)
        page.bg, page.ink = 255 - page.bg, 255 - page.ink
    w, h = PHOTO_FRAMES[int(rng.integers(0, len(PHOTO_FRAMES)))]
    if page.img.width > page.img.height:
        w, h = h, w
    jpeg, m = photo.photograph_warped(page.img, rng, (w, h))
    page.img = photo.read_grey(jpeg)
    page.warp = m
    page.bg, page.scanned = int(np.median(np.asarray(page.img))), True
    return page


def _fill(source, font, width, rng):
    words = []
    total = 0.0
    sp = font.getlength(" ")
    limit = width * (1.0 if rng.random() < 0.8 else rng.uniform(0.2, 1.0))
    while True:
        cand = source.line(int(rng.integers(4, 20))).split()
        if not cand:
            continue
        w = cand[0]
        lw = font.getlength(w)
        if total + lw + (sp if words else 0) > limit:
            if not words and lw <= width:
                words.append(w)
                total = lw
            break
        total += lw + (sp if words else 0)
        words.append(w)
        if len(words) > 60:
            break
    return " ".join(words) or "a", total


def screenshot(rng, fonts, source):
    W, H = [(1920, 1080), (1366, 768), (1280, 800), (2560, 1440), (1440, 900),
            (int(rng.integers(200, 1400)), int(rng.integers(60, 900)))][int(rng.integers(0, 6))]
    bg, ink = synth.colours(rng)
    page = Page(W, H, bg)
    d = page.draw
    scale = rng.uniform(0.9, 1.6) if W > 1800 else 1.0
    # panels with their own background and text colours
    for _ in range(int(rng.integers(1, 6))):
        px0, py0 = int(rng.integers(0, W)), int(rng.integers(0, H))
        px1, py1 = min(W, px0 + int(rng.integers(100, W + 1))), min(H, py0 + int(rng.integers(40, H + 1)))
        pbg, pink = synth.colours(rng)
        d.rectangle([px0, py0, px1, py1], fill=pbg)
        size = rng.uniform(11, 22) * scale
        f = _font(rng, fonts, size)
        y = py0 + size * 1.3
        x = px0 + size
        layout = rng.random()
        while y < py1 - size * 0.3:
            if layout < 0.3:  # menu bar / toolbar: items on one row
                xx = x
                while xx < px1 - size * 4:
                    t = source.line(int(rng.integers(3, 14)))
                    if rng.random() < 0.4:
                        bw = f.getlength(t) + size
                        d.rounded_rectangle([xx - size * 0.5, y - size * 1.1, xx + bw - size * 0.5, y + size * 0.5],
                                            radius=int(size * 0.3), fill=_contrasting(rng, pink) if rng.random() < 0.3 else None,
                                            outline=pink)
                    e = page.text_line(xx, int(y), t, f, pink)
                    xx = e + size * rng.uniform(1.5, 4)
                y += size * rng.uniform(1.8, 3)
            else:  # list of labels and values
                t = source.line(int(rng.integers(3, 50)))
                if x + f.getlength(t) < px1:
                    e = page.text_line(x, int(y), t, f, pink)
                    if rng.random() < 0.3:
                        v = synth.random_number(rng)
                        vx = max(e + size * 2, px1 - f.getlength(v) - size)
                        if vx + f.getlength(v) < px1:
                            page.text_line(vx, int(y), v, f, pink)
                y += size * rng.uniform(1.3, 2.2)
    _clutter(page, rng, int(rng.integers(0, 12)), ink)
    return page


def sparse(rng, fonts, source):
    W, H = int(rng.integers(100, 2000)), int(rng.integers(60, 2000))
    bg, ink = synth.colours(rng)
    page = Page(W, H, bg)
    taken = []
    big = rng.random() < 0.35  # a few very large letters or words, up to nearly the page height
    for _ in range(int(rng.integers(1, 4)) if big else int(rng.integers(0, 12))):
        top = min(700, H * 0.9) if big else min(200, H * 0.6)
        size = math.exp(rng.uniform(math.log(12 if not big else 40), math.log(max(41, top))))
        f = _font(rng, fonts, size)
        t = source.line(int(rng.integers(1, 7 if big else 25)))
        if rng.random() < (0.4 if big else 0.1):
            t = synth.ALPHABET[int(rng.integers(1, 96))]
        tw = f.getlength(t)
        if tw >= W:
            continue
        x = rng.uniform(0, W - tw)
        y = rng.uniform(size, H)
        box = (x - size * 0.3, y - size * 1.1, x + tw + size * 0.3, y + size * 0.5)
        if any(not (box[2] < b[0] or b[2] < box[0] or box[3] < b[1] or b[3] < box[1]) for b in taken):
            continue
        taken.append(box)
        page.text_line(x, int(y), t, f, ink)
    _clutter(page, rng, int(rng.integers(0, 6)), ink)
    return page


def strip(rng, fonts, source):
    """One to five short lines of 11-15 px text, as a dialog shows them, or up to eight lines
    of monospace set close (a pitch of 1.1-1.3 of the size), as a terminal shows them."""
    bg, ink = synth.colours(rng)
    size = float(rng.uniform(11, 15.5))
    mono = [p for p in fonts if "Mono" in p]
    if mono and rng.random() < 0.6:
        f = _font(rng, mono, size)
        n = int(rng.integers(2, 9))
        pitch = size * rng.uniform(1.1, 1.3)
    else:
        f = _font(rng, fonts, size)
        n = int(rng.integers(1, 6))
        pitch = size * rng.uniform(1.2, 1.9)
    pad = int(rng.integers(3, 20))
    texts = [source.line(int(rng.integers(3, 45))) for _ in range(n)]
    W = int(max(f.getlength(t) for t in texts) + 2 * pad + rng.integers(0, 200))
    H = int(n * pitch + 2 * pad + size * 0.5)
    page = Page(max(W, 20), max(H, 16), bg)
    page.ink = ink
    y = pad + size
    prev = None
    for t in texts:
        k = len(page.boxes)
        page.text_line(pad + float(rng.uniform(0, size)), int(y), t, f, ink)
        y += pitch
        if len(page.boxes) == k:
            continue
        ls, ts, rs, bs = zip(*page.boxes[k:])
        line = (min(ls), min(ts), max(rs), max(bs))
        # the band between two lines weighs like the space between words: set close, a
        # descender nearly touches the ascender below it, and the lines must stay apart
        if prev is not None and min(prev[2], line[2]) > max(prev[0], line[0]):
            page.gaps.append((max(prev[0], line[0]), (prev[1] + prev[3]) / 2,
                              min(prev[2], line[2]), (line[1] + line[3]) / 2))
        prev = line
    if rng.random() < 0.3:
        _clutter(page, rng, int(rng.integers(1, 3)), ink)
    return page


def browser_page(rng, stems):
    """A page of the rendered pool, its words as boxes and the spaces between them as gaps, and
    its list bullets as gaps too: they are no words."""
    stem = stems[int(rng.integers(0, len(stems)))]
    grey, lines = browser.load(stem)
    h, w = grey.shape
    page = Page(w, h, 0)
    page.img = Image.fromarray(grey)
    page.draw = ImageDraw.Draw(page.img)
    page.bg = int(np.median(grey))
    page.ink = 255 - page.bg
    for ln in lines:
        prev = None
        for _, l, t, r, b in browser.word_boxes(ln):
            page.boxes.append((l, t, r, b))
            if prev is not None and l > prev[2]:
                page.gaps.append((prev[2], min(t, prev[1]), l, max(b, prev[3])))
            prev = (l, t, r, b)
    page.gaps += [(l, t, r, min(b, h)) for l, t, r, b in browser.marker_boxes(stem) if t < h]
    return page


def make_page(rng, fonts, source, stems=()):
    """A training page: documents (a share rotated, a share scanned), documents photographed
    with a phone, screenshots, browser pages, UI strips and sparse text."""
    r = rng.random()
    if stems and r < 0.36:
        page = browser_page(rng, stems)
        if rng.random() < 0.15:
            page.distort(rng, 2.0)
        return page
    if r < 0.47:
        return strip(rng, fonts, source)
    if r < 0.70:
        page = document(rng, fonts, source)
        k = rng.random()
        if k < 0.55:
            page.distort(rng, 2.0, 0.006 if k < 0.3 else 0.0)
        if k < 0.3 or rng.random() < 0.15:
            page.img = synth.scan(page.img, rng, page.bg, page.ink)
            page.scanned = True
        return page
    if r < 0.80:
        return photographed(rng, fonts, source)
    if r < 0.92:
        return screenshot(rng, fonts, source)
    return sparse(rng, fonts, source)


def _quad(m, l, t, r, b):
    """Corners of a page box through the warp matrix (None: unchanged)."""
    pts = np.array([[l, t], [r, t], [r, b], [l, b]], np.float64)
    return pts if m is None else synth.warp_points(m, pts)


def _fill_quad(target, quad):
    cv2.fillPoly(target, [np.round(quad * 16).astype(np.int32)], 1.0, lineType=cv2.LINE_8, shift=4)


def det_sample(page, rng, strength=1.0):
    """(input [DET_H, DET_W], mask [DET_H, DET_W], gap weights) of a page as the detector sees it."""
    img = page.img if page.scanned else synth.degrade(page.img, rng, strength)
    img, up = synth.adapter_upscale(img)
    x, sx, sy = synth.detector_input(synth.to_tensor(np.asarray(img)))
    mask = np.zeros((synth.DET_H, synth.DET_W), np.float32)
    gx, gy = up * sx, up * sy
    # picture pixels per page pixel where the warp scales the page (a photograph shrinks it)
    ws = 1.0 if page.warp is None else math.sqrt(abs(np.linalg.det(page.warp[:2, :2] / page.warp[2, 2])))
    for (l, t, r, b) in page.boxes:
        gh = (b - t) * gy * ws
        sv = min(max(0.15 * gh, 0.6), 4.0)
        sh = min(0.08 * gh, 1.5, 0.2 * (r - l) * gx * ws)
        if page.warp is None:
            l, r, t, b = l * gx, r * gx, t * gy, b * gy
            t0, b0 = int(round(t + sv)), int(round(b - sv))
            if b0 <= t0:
                c = int((t + b) / 2)
                t0, b0 = c, c + 1
            l0, r0 = int(round(l + sh)), int(round(r - sh))
            if r0 <= l0:
                r0 = l0 + 1
            mask[max(0, t0):max(0, b0), max(0, l0):max(0, r0)] = 1.0
            continue
        # the same shrinking in the grid, then the corners through the page's warp
        vy, vx = gy * ws, gx * ws
        t0, b0 = t + sv / vy, b - sv / vy
        if b0 - t0 < 1 / vy:
            t0 = (t + b) / 2
            b0 = t0 + 1 / vy
        l0, r0 = l + sh / vx, max(r - sh / vx, l + sh / vx + 1 / vx)
        _fill_quad(mask, _quad(page.warp, l0, t0, r0, b0) * np.array([gx, gy]))
    # the spaces between words: weighted negatives, so that words stay separate blobs
    gaps = np.zeros_like(mask)
    for (l, t, r, b) in page.gaps:
        if page.warp is None:
            l, r, t, b = l * gx, r * gx, t * gy, b * gy
            gaps[max(0, int(t)):max(0, int(math.ceil(b))), max(0, int(math.floor(l))):max(0, int(math.ceil(r)))] = 1.0
        else:
            _fill_quad(gaps, _quad(page.warp, l, t, r, b) * np.array([gx, gy]))
    gaps[mask > 0] = 0.0
    return x, torch.from_numpy(mask), torch.from_numpy(gaps)


class PageStream(torch.utils.data.IterableDataset):
    def __init__(self, seed, batch, crop, crops_per_page=2):
        self.seed, self.batch, self.crop, self.cpp = seed, batch, crop, crops_per_page

    def __iter__(self):
        info = torch.utils.data.get_worker_info()
        wid = info.id if info else 0
        rng = np.random.default_rng([self.seed, wid, 7])
        fonts = synth.train_fonts()
        source = synth.TextSource(rng)
        stems = browser.pool_stems()
        xs, ms, gs = [], [], []
        while True:
            x, m, gm = det_sample(make_page(rng, fonts, source, stems), rng)
            for _ in range(self.cpp):
                c = self.crop
                if rng.random() < 0.5 and m.sum() > 0:
                    ys, xs_ = torch.nonzero(m, as_tuple=True)
                    k = int(rng.integers(0, len(ys)))
                    y0 = int(min(max(0, ys[k] - c // 2), synth.DET_H - c))
                    x0 = int(min(max(0, xs_[k] - c // 2), synth.DET_W - c))
                else:
                    y0 = int(rng.integers(0, synth.DET_H - c + 1))
                    x0 = int(rng.integers(0, synth.DET_W - c + 1))
                xs.append(x[y0:y0 + c, x0:x0 + c])
                ms.append(m[y0:y0 + c, x0:x0 + c])
                gs.append(gm[y0:y0 + c, x0:x0 + c])
                if len(xs) == self.batch:
                    yield torch.stack(xs)[:, None], torch.stack(ms)[:, None], torch.stack(gs)[:, None]
                    xs, ms, gs = [], [], []
