"""Synthetic text rendering and the engine's own input transforms, shared by the trainers.

Everything here is deterministic given a numpy Generator, so data streams are reproducible
from a seed. Images are greyscale uint8 (the adapter converts every page to grey before the
engine sees it); tensors follow the engine's convention grey / 255 - 0.5.
"""
import glob
import gzip
import io
import math
import os
import re

import cv2
import numpy as np
import torch
import torch.nn.functional as F
from PIL import Image, ImageDraw, ImageFilter, ImageFont

# Default alphabet of the engine; class k is ALPHABET[k - 1], class 0 is the CTC blank.
ALPHABET = (" " + "0123456789" + "".join(chr(c) for c in range(0x21, 0x30))
            + "".join(chr(c) for c in range(0x3A, 0x41))
            + "".join(chr(c) for c in range(0x5B, 0x61))
            + "".join(chr(c) for c in range(0x7B, 0x7F))
            + "E" + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + "abcdefghijklmnopqrstuvwxyz")
assert len(ALPHABET) == 96
NUM_CLASSES = 97
# Label of each character; "E" maps to its place among the capitals (49), never to 44.
CHAR_TO_LABEL = {}
for _i, _c in enumerate(ALPHABET):
    if _c not in CHAR_TO_LABEL or _c == "E":
        CHAR_TO_LABEL[_c] = _i + 1
assert CHAR_TO_LABEL["E"] == 49 and CHAR_TO_LABEL[" "] == 1

REC_HEIGHT = 32
DET_H, DET_W = 1024, 1024
UPSCALE_BELOW = 1500

# ---------------------------------------------------------------------------------------------
# Fonts. Training fonts and held-out fonts never overlap.

_TRAIN_GLOBS = [
    "/usr/share/fonts/truetype/dejavu/DejaVu*.ttf",
    "/usr/share/fonts/truetype/liberation2/*.ttf",
    "/usr/share/fonts/truetype/freefont/*.ttf",
    "/usr/share/fonts/opentype/urw-base35/*.otf",
    "/usr/share/fonts/truetype/croscore/*.ttf",
    "/usr/share/fonts/truetype/open-sans/*.ttf",
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerif-*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansMono-*.ttf",
]
_HELDOUT_GLOBS = [
    "/usr/share/fonts/truetype/crosextra/*.ttf",
    "/usr/share/fonts/truetype/lato/*.ttf",
    "/usr/share/fonts/opentype/cantarell/*.otf",
    "/usr/share/fonts/truetype/noto/NotoSansDisplay-*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerifDisplay-*.ttf",
]
_SKIP = re.compile(r"(Math|Symbol|StandardSymbols|D050000L|Z003|Hairline|Thin|ExtraLight|Dingbat)")


def _fonts(globs):
    out = []
    for g in globs:
        out += sorted(p for p in glob.glob(g, recursive=True) if not _SKIP.search(p))
    return out


def train_fonts():
    fonts = _fonts(_TRAIN_GLOBS)
    if not fonts:
        raise SystemExit("no training fonts found: run tools/train/setup")
    return fonts


def heldout_fonts():
    return _fonts(_HELDOUT_GLOBS)


_font_cache = {}


def load_font(path, size):
    key = (path, size)
    f = _font_cache.get(key)
    if f is None:
        if len(_font_cache) > 4000:
            _font_cache.clear()
        f = ImageFont.truetype(path, size)
        _font_cache[key] = f
    return f


# ---------------------------------------------------------------------------------------------
# Text.

_TRANSLATE = {0x2018: "'", 0x2019: "'", 0x201C: '"', 0x201D: '"', 0x2013: "-", 0x2014: "-",
              0x2026: "...", 0xA0: " ", 0x2022: "*", 0xB7: "."}


def clean_text(s):
    s = s.translate(_TRANSLATE)
    return "".join(c for c in s if c in CHAR_TO_LABEL)


def _read(path):
    try:
        if path.endswith(".gz"):
            with gzip.open(path, "rt", errors="ignore") as f:
                return f.read()
        with open(path, errors="ignore") as f:
            return f.read()
    except (OSError, EOFError):
        return ""


# Prose held out for evaluation: never read by the training streams.
HELDOUT_TEXTS = ["/usr/share/common-licenses/Apache-2.0", "/usr/share/common-licenses/MPL-2.0"]


def training_corpus():
    paths = sorted(p for p in glob.glob("/usr/share/common-licenses/*") if p not in HELDOUT_TEXTS
                   and os.path.isfile(p))
    paths += sorted(glob.glob("/usr/share/doc/*/README*"))[:400]
    paths += sorted(glob.glob("/usr/share/doc/*/copyright"))[:300]
    lines = []
    for p in paths:
        for ln in _read(p).splitlines():
            ln = clean_text(" ".join(ln.split()))
            if len(ln) >= 3:
                lines.append(ln)
    words = [w.strip() for w in _read("/usr/share/dict/words").splitlines()]
    words = [clean_text(w) for w in words if w and "'" not in w]
    words = [w for w in words if w]
    return lines, words


_UI = ["File", "Edit", "View", "Help", "Tools", "Settings", "Save as...", "Open", "Cancel", "OK",
       "Apply", "Close", "Search", "Preferences", "New Tab", "Reload", "Back", "Forward",
       "Downloads", "Sign in", "Log out", "Home", "Share", "Copy", "Paste", "Undo", "Redo",
       "Select all", "Find and Replace", "Zoom In", "Zoom Out", "Full Screen", "Inbox (3)",
       "Drafts", "Sent", "Trash", "Archive", "Notifications", "Profile", "Account", "Status: OK",
       "Error: file not found", "Warning!", "Next >", "< Previous", "[x] Remember me",
       "Terms & Conditions", "Privacy Policy", "Version 2.4.1", "Build #1024"]


def random_number(rng):
    k = rng.integers(0, 9)
    if k == 0:
        return str(rng.integers(0, 100000))
    if k == 1:
        return f"{rng.integers(0, 10000)}.{rng.integers(0, 100):02d}"
    if k == 2:
        return f"${rng.integers(0, 5000):,}.{rng.integers(0, 100):02d}"
    if k == 3:
        return f"{rng.integers(1, 29):02d}/{rng.integers(1, 13):02d}/{rng.integers(1950, 2040)}"
    if k == 4:
        return f"{rng.integers(0, 24):02d}:{rng.integers(0, 60):02d}"
    if k == 5:
        return f"{rng.integers(0, 100)}%"
    if k == 6:
        return f"+{rng.integers(1, 99)} ({rng.integers(100, 999)}) {rng.integers(100, 999)}-{rng.integers(1000, 9999)}"
    if k == 7:
        return f"{rng.integers(-999, 999)}"
    return f"{rng.integers(0, 256)}.{rng.integers(0, 256)}.{rng.integers(0, 256)}.{rng.integers(0, 256)}"


def random_token(rng, words):
    w = words[rng.integers(0, len(words))]
    r = rng.random()
    if r < 0.12:
        w = w.upper()
    elif r < 0.3:
        w = w.capitalize()
    elif r < 0.33:
        w = "".join(c.upper() if rng.random() < 0.5 else c for c in w)
    r = rng.random()
    if r < 0.15:
        w += rng.choice(list(",.;:!?"))
    elif r < 0.2:
        q = rng.choice(['""', "()", "[]", "''", "{}", "<>", "**", "__"])
        w = q[0] + w + q[1]
    elif r < 0.23:
        w += rng.choice(["'s", "-" + words[rng.integers(0, len(words))], "/", "@", "#", "&"])
    return w


class TextSource:
    """Endless supply of line texts: prose, word salad, numbers, symbols, UI strings."""

    def __init__(self, rng, corpus=None):
        self.rng = rng
        self.lines, self.words = corpus if corpus is not None else training_corpus()

    def line(self, max_chars):
        rng = self.rng
        r = rng.random()
        if r < 0.45:
            ln = self.lines[rng.integers(0, len(self.lines))]
            if len(ln) > max_chars:
                start = rng.integers(0, len(ln) - max_chars + 1)
                ln = ln[start:start + max_chars]
                ln = ln.strip()
            return ln or "a"
        if r < 0.75:
            out = []
            n = 0
            target = rng.integers(1, max(2, max_chars))
            while n < target:
                t = random_number(rng) if rng.random() < 0.15 else random_token(rng, self.words)
                out.append(t)
                n += len(t) + 1
            return " ".join(out)[:max_chars].strip() or "x"
        if r < 0.85:
            n = rng.integers(1, max(2, min(max_chars, 30)))
            chars = [ALPHABET[rng.integers(0, 96)] for _ in range(n)]
            s = "".join(chars).strip()
            return s or "Z"
        if r < 0.93:
            parts = [random_number(rng) for _ in range(rng.integers(1, 6))]
            sep = rng.choice([" ", "  ", " | ", ", ", " - ", "   "])
            return sep.join(parts)[:max_chars].strip() or "0"
        s = _UI[rng.integers(0, len(_UI))]
        if rng.random() < 0.5:
            s = s + "  " + _UI[rng.integers(0, len(_UI))]
        return s[:max_chars]


# ---------------------------------------------------------------------------------------------
# The engine's transforms.


def to_tensor(grey):
    """uint8 [H, W] -> float32 tensor [H, W] in -0.5..0.5."""
    return torch.from_numpy(grey.astype(np.float32) / np.float32(255.0) - np.float32(0.5))


def adapter_upscale(img):
    """The adapter enlarges pages below 1500 px in either direction by 2 (Lanczos3)."""
    if img.width < UPSCALE_BELOW or img.height < UPSCALE_BELOW:
        return img.resize((img.width * 2, img.height * 2), Image.LANCZOS), 2
    return img, 1


def bilinear(t, h, w):
    """Bilinear resize, half-pixel mapping, no anti-aliasing (ONNX Resize linear/half_pixel)."""
    return F.interpolate(t[None, None], size=(h, w), mode="bilinear", align_corners=False)[0, 0]


def detector_input(page):
    """page tensor [H, W] -> (tensor [DET_H, DET_W], scale_x, scale_y) as the detector sees it."""
    h, w = page.shape
    ph, pw = max(0, DET_H - h), max(0, DET_W - w)
    if ph or pw:
        page = F.pad(page, (0, pw, 0, ph), value=-0.5)
    H, W = page.shape
    if (H, W) != (DET_H, DET_W):
        page = bilinear(page, DET_H, DET_W)
    return page, DET_W / W, DET_H / H


def rec_width(pw, ph, height=REC_HEIGHT):
    w = np.float32(height) * (np.float32(pw) / np.float32(ph))
    if not np.isfinite(w):
        return 0
    return int(min(max(w, 10.0), 2400.0))


def rec_line(page, box, height=REC_HEIGHT):
    """Cut an axis-aligned box (l, t, r, b integer, page pixels) as the recogniser does."""
    l, t, r, b = box
    H, W = page.shape
    canvas = torch.full((b - t, r - l), -0.5)
    cl, ct, cr, cb = max(l, 0), max(t, 0), min(r, W), min(b, H)
    if cr > cl and cb > ct:
        canvas[ct - t:cb - t, cl - l:cr - l] = page[ct:cb, cl:cr]
    width = rec_width(r - l, b - t, height)
    return bilinear(canvas, height, max(width, 1)), width


# ---------------------------------------------------------------------------------------------
# Degradations, applied at the page's own resolution (before the adapter's upscale).


def degrade(img, rng, strength=1.0):
    if rng.random() < 0.25 * strength:
        img = img.filter(ImageFilter.GaussianBlur(radius=float(rng.uniform(0.3, 1.0))))
    if rng.random() < 0.3 * strength:
        a = np.asarray(img).astype(np.float32)
        a += rng.normal(0, rng.uniform(2, 12), a.shape).astype(np.float32)
        img = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8))
    if rng.random() < 0.3 * strength:
        buf = io.BytesIO()
        img.save(buf, format="JPEG", quality=int(rng.integers(25, 90)))
        img = Image.open(io.BytesIO(buf.getvalue())).convert("L")
    return img


def colours(rng):
    """(background, ink) grey levels; a share of dark mode and low contrast."""
    r = rng.random()
    if r < 0.6:
        bg = int(rng.integers(200, 256))
        ink = int(rng.integers(0, 90))
    elif r < 0.8:
        bg = int(rng.integers(0, 70))
        ink = int(rng.integers(170, 256))
    else:
        bg = int(rng.integers(0, 256))
        d = int(rng.integers(80, 200))
        ink = bg - d if bg - d >= 0 else min(255, bg + d)
    return bg, ink


def line_metrics(font):
    """(cap-top offset, descender-bottom offset) from the baseline-anchored top of the font."""
    asc, desc = font.getmetrics()
    _, cap_top, _, _ = font.getbbox("HdlkbfhtE", anchor="ls")
    _, _, _, desc_bottom = font.getbbox("gjpqy", anchor="ls")
    return cap_top, desc_bottom, asc, desc


# ---------------------------------------------------------------------------------------------
# Geometry of photographed and scanned pages: a small rotation and perspective, applied to the
# picture and to every box, so that masks and line cuts follow the text.


def random_warp(rng, w, h, max_deg=2.0, perspective=0.0):
    """3x3 matrix mapping page pixels to warped page pixels: rotation up to max_deg degrees about
    the centre, and corners moved by up to `perspective` of the page size."""
    a = math.radians(float(rng.uniform(-max_deg, max_deg)))
    cx, cy = w / 2, h / 2
    c, s = math.cos(a), math.sin(a)
    rot = np.array([[c, -s, cx - c * cx + s * cy], [s, c, cy - s * cx - c * cy], [0, 0, 1]], np.float64)
    if perspective <= 0:
        return rot
    src = np.array([[0, 0], [w, 0], [w, h], [0, h]], np.float32)
    dst = src + rng.uniform(-perspective, perspective, (4, 2)).astype(np.float32) * np.array([w, h], np.float32)
    return cv2.getPerspectiveTransform(src, dst).astype(np.float64) @ rot


def warp_points(m, pts):
    """pts [N, 2] -> [N, 2] through the 3x3 matrix m."""
    p = np.asarray(pts, np.float64)
    q = p @ m[:, :2].T + m[:, 2]
    return q[:, :2] / q[:, 2:3]


def warp_image(img, m, bg):
    a = cv2.warpPerspective(np.asarray(img), m, img.size, flags=cv2.INTER_LINEAR,
                            borderMode=cv2.BORDER_CONSTANT, borderValue=int(bg))
    return Image.fromarray(a)


def scan(img, rng, bg, ink):
    """A scanner's or a copier's page at its own resolution: grey, unevenly lit paper, the back
    page showing through, blur, sensor noise and JPEG."""
    a = np.asarray(img).astype(np.float32)
    h, w = a.shape
    if rng.random() < 0.5 and bg > ink:
        # the mirrored text of the back page, faint and soft
        back = np.asarray(img.transpose(Image.FLIP_LEFT_RIGHT).filter(
            ImageFilter.GaussianBlur(float(rng.uniform(0.8, 2.0))))).astype(np.float32)
        shift = int(rng.integers(-h // 20, h // 20 + 1))
        back = np.roll(back, shift, axis=0)
        k = float(rng.uniform(0.04, 0.15))
        a = a - k * (bg - back).clip(0, None)
    if bg > ink:
        # paper: a grey level and a smooth light falloff
        gy, gx = np.mgrid[0:h, 0:w].astype(np.float32)
        gx, gy = gx / max(1, w), gy / max(1, h)
        f = (1.0 - float(rng.uniform(0, 0.2)) - float(rng.uniform(-0.08, 0.08)) * gx
             - float(rng.uniform(-0.08, 0.08)) * gy
             - float(rng.uniform(0, 0.1)) * ((gx - rng.uniform(0, 1)) ** 2 + (gy - rng.uniform(0, 1)) ** 2))
        paper = np.clip(f, 0.55, 1.0)
        a = ink + (a - ink) * paper
    img = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8))
    if rng.random() < 0.7:
        img = img.filter(ImageFilter.GaussianBlur(radius=float(rng.uniform(0.3, 1.1))))
    a = np.asarray(img).astype(np.float32)
    a += rng.normal(0, rng.uniform(1, 8), a.shape).astype(np.float32)
    img = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8))
    if rng.random() < 0.8:
        buf = io.BytesIO()
        img.save(buf, format="JPEG", quality=int(rng.integers(35, 92)))
        img = Image.open(io.BytesIO(buf.getvalue())).convert("L")
    return img


def rgb_to_grey(a):
    """uint8 [H, W, 3] -> uint8 [H, W] with the adapter's weights."""
    a = a.astype(np.int64)
    return ((2126 * a[..., 0] + 7152 * a[..., 1] + 722 * a[..., 2]) // 10000).astype(np.uint8)
