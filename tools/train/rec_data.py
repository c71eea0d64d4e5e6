"""Line samples for the recogniser, cut and scaled the way the engine cuts detected lines."""
import math

import numpy as np
import torch
from PIL import Image, ImageDraw

import browser
import det_data
import groff
import photo
import pipeline
import synth


def _label(text):
    text = " ".join(text.split())
    return text, [synth.CHAR_TO_LABEL[c] for c in text]


def word_polygon(rng, font, text, x0, s, box):
    """The engine's line polygon for `text` drawn at x0 (page scale s) inside box (l, t, r, b):
    word tops left to right, then word bottoms right to left."""
    spans, start = [], None
    for i, ch in enumerate(text + " "):
        if ch != " " and start is None:
            start = i
        elif ch == " " and start is not None:
            spans.append(((x0 + font.getlength(text[:start])) * s, (x0 + font.getlength(text[:i])) * s))
            start = None
    return boxes_polygon(rng, spans, box)


def boxes_polygon(rng, spans, box):
    """A line polygon around words at the given (left, right) spans inside box (l, t, r, b), each
    word with its own top and bottom, neighbouring words sometimes found as one."""
    le, t, ri, b = box
    h = b - t
    groups = [list(spans[0])]
    for sp in spans[1:]:
        if rng.random() < 0.4:
            groups[-1][1] = sp[1]
        else:
            groups.append(list(sp))
    words = []
    for k, (a, e) in enumerate(groups):
        wl = a - h * rng.uniform(0.0, 0.2)
        wr = e + h * rng.uniform(0.0, 0.2)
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


def fits(width, labels):
    """Whether CTC can align the labels with the frames of a line this wide: one frame per
    character and one more between repeated ones. Long slanted lines are cut so low and wide
    that they come close to that bound, so nothing stricter is asked."""
    repeats = sum(1 for a, b in zip(labels, labels[1:]) if a == b)
    return width >= 1 and (width + 49) // 50 * 50 // 4 >= len(labels) + repeats


# Lines tilted by more (radians) are cut level. The engine cuts level from 0.35 degrees; the
# recogniser sees the lines between both ways.
LEVEL_FROM = 0.0035


def _cut(rng, page, poly, labels, tilt=0.0):
    """The recogniser's input for a polygon, or None when the line does not fit its width. A
    line tilted by `tilt` (radians, as the engine measures it from its words) is cut level, as
    the engine cuts it."""
    level = None
    if abs(tilt) >= LEVEL_FROM:
        level, centre = pipeline.level_polygon(poly, tilt)
    frame = poly if level is None else level
    bx0, by0 = frame[:, 0].min(), frame[:, 1].min()
    width = synth.rec_width(int(frame[:, 0].max() - bx0), int(frame[:, 1].max() - by0))
    if not fits(width, labels):
        return None
    if level is None:
        return pipeline.prepare_text_line(page, poly, width, synth.REC_HEIGHT), width
    return pipeline.prepare_level_line(page, level, tilt, centre, width, synth.REC_HEIGHT), width


def measured_tilt(rng, m, left, right, y):
    """The tilt of a baseline from (left, y) to (right, y) after the 3x3 warp m, off by as
    much as the engine's estimate from detected words may be."""
    (ax, ay), (bx, by) = synth.warp_points(m, [(left, y), (right, y)])
    return math.atan2(by - ay, bx - ax) + float(rng.normal(0, 0.0015))


def _extent(rng, top, bottom, l, r):
    """The cut box of a line whose ink spans l..r and cap top to descender bottom, as loosely
    or tightly as detected words give it."""
    h = bottom - top
    t = math.floor(top + h * rng.uniform(-0.3, 0.15))
    b = math.ceil(bottom + h * rng.uniform(-0.12, 0.3))
    le = math.floor(l - h * rng.uniform(-0.05, 0.4))
    ri = math.ceil(r + h * rng.uniform(-0.05, 0.4))
    return le, t, ri, b


def _adapter_crop(rng, grey, extent, margin, degrade=0.0, min_size=0):
    """(page tensor, its left, its top, scale) of a crop of the picture `grey` around extent
    (l, t, r, b) with `margin` on every side, degraded with probability `degrade`, enlarged as the
    adapter enlarges the whole picture; None when the crop is narrower or lower than min_size."""
    l, t, r, b = extent
    H, W = grey.shape
    cx0, cy0 = max(0, int(l - margin)), max(0, int(t - margin))
    cx1, cy1 = min(W, int(r + margin) + 1), min(H, int(b + margin) + 1)
    if cx1 - cx0 < min_size or cy1 - cy0 < min_size:
        return None
    crop = Image.fromarray(grey[cy0:cy1, cx0:cx1])
    if degrade and rng.random() < degrade:
        crop = synth.degrade(crop, rng, 0.5)
    s = 2 if (W < synth.UPSCALE_BELOW or H < synth.UPSCALE_BELOW) else 1
    if s == 2:
        crop = crop.resize((crop.width * 2, crop.height * 2), Image.LANCZOS)
    return synth.to_tensor(np.asarray(crop)), cx0, cy0, s


class PageLines:
    """Lines of a pool of rendered pages (web pages laid out by chromium, documents typeset by
    groff), several from each page loaded."""

    def __init__(self, rng, pool):
        self.rng, self.pool, self.stems, self.page, self.left = rng, pool, pool.pool_stems(), None, 0

    def sample(self):
        rng = self.rng
        if not self.stems:
            return None
        if self.left <= 0:
            self.page = self.pool.load(self.stems[int(rng.integers(0, len(self.stems)))])
            self.left = 12
        self.left -= 1
        grey, lines = self.page
        if not lines:
            return None
        words = browser.word_boxes(lines[int(rng.integers(0, len(lines)))])
        text, labels = _label(" ".join(w[0] for w in words))
        if not labels:
            return None
        top, bottom = min(w[2] for w in words), max(w[4] for w in words)
        h = bottom - top
        page, cx0, cy0, s = _adapter_crop(rng, grey, (words[0][1], top, words[-1][3], bottom), 2 * h, degrade=0.3)
        box = _extent(rng, (top - cy0) * s, (bottom - cy0) * s, (words[0][1] - cx0) * s, (words[-1][3] - cx0) * s)
        spans = [((w[1] - cx0) * s, (w[3] - cx0) * s) for w in words]
        cut = _cut(rng, page, boxes_polygon(rng, spans, box), labels)
        return None if cut is None else (cut[0], cut[1], text, labels)


class PhotoPageLines:
    """Lines of whole pages photographed with a phone (det_data's documents in training fonts,
    printed dark on paper), cut where the page's words land in the photograph and enlarged as
    the adapter enlarges the photograph: the blur, JPEG and slant of print as a phone shows it."""

    FRAMES = [(900, 1200), (1200, 1600), (1200, 1600), (1500, 2000)]

    def __init__(self, rng, fonts, source):
        self.rng, self.fonts, self.source, self.page, self.left = rng, fonts, source, None, 0

    def _photograph(self):
        rng = self.rng
        page = det_data.document(rng, self.fonts, self.source)
        if page.bg < page.ink:
            page.img = Image.eval(page.img, lambda v: 255 - v)
        w, h = self.FRAMES[int(rng.integers(0, len(self.FRAMES)))]
        if page.img.width > page.img.height:
            w, h = h, w
        jpeg, m = photo.photograph_warped(page.img, rng, (w, h))
        return np.asarray(photo.read_grey(jpeg)), m, page.lines

    def sample(self):
        rng = self.rng
        if self.left <= 0 or self.page is None:
            self.page, self.left = self._photograph(), 16
        self.left -= 1
        grey, m, lines = self.page
        if not lines:
            return None
        words = lines[int(rng.integers(0, len(lines)))]
        text, labels = _label(" ".join(w for w, _ in words))
        if not labels:
            return None
        top, bottom = min(b[1] for _, b in words), max(b[3] for _, b in words)
        box = _extent(rng, top, bottom, words[0][1][0], words[-1][1][2])
        poly = synth.warp_points(m, boxes_polygon(rng, [(b[0], b[2]) for _, b in words], box))
        h = max(4.0, float(np.ptp(synth.warp_points(m, [(box[0], top), (box[0], bottom)])[:, 1])))
        extent = (poly[:, 0].min(), poly[:, 1].min(), poly[:, 0].max(), poly[:, 1].max())
        crop = _adapter_crop(rng, grey, extent, 2 * h, min_size=8)
        if crop is None:
            return None
        page, cx0, cy0, s = crop
        poly = np.round((poly - [cx0, cy0]) * s).astype(np.int32)
        tilt = measured_tilt(rng, m, words[0][1][0], words[-1][1][2], bottom)
        cut = _cut(rng, page, poly, labels, tilt)
        return None if cut is None else (cut[0], cut[1], text, labels)


def rule_line(rng, source):
    """A run of one punctuation mark, as plain-text documents draw rules and boxes with, alone,
    spaced out or around a few words."""
    mark = "*-=_#~.+"[int(rng.integers(0, 8))]
    k = rng.random()
    if k < 0.5:
        return mark * int(rng.integers(3, 80))
    if k < 0.75:
        return " ".join(mark * int(rng.integers(1, 4)) for _ in range(int(rng.integers(2, 12))))
    run = mark * int(rng.integers(2, 30))
    return f"{run} {source.line(int(rng.integers(5, 30)))} {run}"


def long_text(source, rng, lo, hi):
    """Running text of lo to hi characters, as a full line of a page holds."""
    n = int(rng.integers(lo, hi + 1))
    out = ""
    while len(out) < n:
        out = (out + " " + source.line(n - len(out) + 12)).strip()
    cut = out.rfind(" ", 0, n + 1)
    return out[:cut if cut > lo // 2 else n].strip()


def render_line(rng, fonts, source, max_chars=None, upscale=None, clutter=True, strength=1.0, small=False,
                slanted=False, large=False, text=None, photographed=False):
    """One recogniser sample: (tensor [H, W], width, text, labels) or None when unusable. A share
    of lines is rotated by up to 2 degrees (the cut polygon turns with it) and a share scanned.
    `slanted`: a full-width line of a page at document sizes, rotated by up to 2.2 degrees, with
    its neighbours above and below reaching into the cut. `large`: a few characters at 50-320 px,
    as a sign or a single letter on its own picture. `text`: this text instead of one from the
    source. `photographed`: a line of a printed page photographed with a phone (8-18 point print
    at about 145 dpi, turned and seen at a slant, lit unevenly, blurred, noisy, strong JPEG), its
    neighbours above and below, enlarged as the adapter enlarges the photograph."""
    path = fonts[rng.integers(0, len(fonts))]
    if photographed:
        size = int(round(math.exp(rng.uniform(math.log(13), math.log(36)))))
    elif slanted:
        size = int(rng.integers(13, 35))
    elif large:
        size = int(round(math.exp(rng.uniform(math.log(50), math.log(320)))))
    else:
        size = int(round(rng.uniform(11, 15.5) if small else math.exp(rng.uniform(math.log(11), math.log(50)))))
    font = synth.load_font(path, size)
    if max_chars is None:
        max_chars = int(rng.integers(1, 70))
    if text is None:
        text = long_text(source, rng, 45, 110) if slanted or (photographed and rng.random() < 0.5) \
            else source.line(max_chars)
    text, labels = _label(text)
    if not labels:
        return None
    bg, ink = (int(rng.integers(235, 256)), int(rng.integers(0, 60))) if photographed else synth.colours(rng)
    cap_top, desc_bottom, asc, desc = synth.line_metrics(font)
    length = font.getlength(text)
    margin = int(size * 1.5) + 4
    W = int(length) + 2 * margin
    pitch = int(size * rng.uniform(1.05, 1.6))
    H = 3 * pitch + 2 * margin + int(0.04 * length)
    base = (H - 3 * pitch) // 2 + pitch + asc
    img = Image.new("L", (W, H), bg)
    d = ImageDraw.Draw(img)
    x0 = margin
    d.text((x0, base), text, font=font, fill=ink, anchor="ls")
    if clutter and rng.random() < (0.9 if slanted or photographed else 0.35):
        for dy in (-pitch, pitch):
            if rng.random() < 0.7:
                other = long_text(source, rng, len(text) - 10, len(text) + 10) if slanted else \
                    source.line(max(3, len(text) + 5))
                d.text((x0 + int(rng.integers(-size, size)), base + dy), other, font=font, fill=ink,
                       anchor="ls")
    if clutter and rng.random() < 0.1:
        # a rule or box edge close to the text, as in tables and UI widgets
        y = base + desc_bottom + int(rng.integers(1, max(2, size // 3)))
        d.line([(0, y), (W, y)], fill=ink, width=int(rng.integers(1, 3)))
    l, _, r, _ = d.textbbox((x0, base), text, font=font, anchor="ls")
    warp = None
    if photographed:
        warp = synth.random_warp(rng, W, H, 2.5, perspective=0.01)
        img = photo.photographed_line(synth.warp_image(img, warp, bg), rng)
        upscale = True
    else:
        if slanted or (not small and rng.random() < 0.35):
            warp = synth.random_warp(rng, W, H, 2.2 if slanted else 2.0)
            img = synth.warp_image(img, warp, bg)
        img = synth.scan(img, rng, bg, ink) if rng.random() < 0.2 * strength else synth.degrade(img, rng, strength)
    if upscale is None:
        upscale = small or rng.random() < (0.85 if slanted else 0.75)
    s = 1
    if upscale:
        img = img.resize((img.width * 2, img.height * 2), Image.LANCZOS)
        s = 2
    page = synth.to_tensor(np.asarray(img))
    le, t, ri, b = _extent(rng, (base + cap_top) * s, (base + desc_bottom) * s, l * s, r * s)
    if b - t < 4 or ri - le < 4:
        return None
    if warp is not None or rng.random() < 0.75:
        # Cut along a polygon of word boxes, as the engine cuts a detected line: each box with
        # its own top and bottom, neighbouring words sometimes found as one.
        poly = word_polygon(rng, font, text, x0, s, (le, t, ri, b))
        tilt = 0.0
        if warp is not None:
            poly = np.round(synth.warp_points(warp, poly / s) * s).astype(np.int32)
            tilt = measured_tilt(rng, warp, l, r, base)
        cut = _cut(rng, page, poly, labels, tilt)
        if cut is None:
            return None
        line, width = cut
    else:
        line, width = synth.rec_line(page, (le, t, ri, b))
    if not fits(width, labels):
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
        web, docs = PageLines(rng, browser), PageLines(rng, groff)
        photos = PhotoPageLines(rng, fonts, source)
        while True:
            max_chars = int(rng.integers(2, 70))
            pool = []
            while len(pool) < 2 * self.batch:
                r = rng.random()
                if r < 0.24:
                    s = web.sample()
                elif r < 0.31:
                    s = docs.sample()
                elif r < 0.52:
                    s = render_line(rng, fonts, source, slanted=True)
                elif r < 0.54:
                    s = render_line(rng, fonts, source, max_chars=int(rng.integers(1, 5)), large=True)
                elif r < 0.56:
                    s = render_line(rng, fonts, source, text=rule_line(rng, source))
                elif r < 0.66:
                    s = render_line(rng, fonts, source, max_chars=int(rng.integers(2, 70)), photographed=True)
                elif r < 0.86:
                    s = photos.sample()
                else:
                    s = render_line(rng, fonts, source, max_chars=int(rng.integers(1, max_chars + 1)),
                                    small=r < 0.90)
                if s is not None:
                    pool.append(s)
            pool.sort(key=lambda s: s[1])
            yield collate(pool[:self.batch])
            yield collate(pool[self.batch:])
