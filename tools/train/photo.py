"""Letters and manuals typeset in held-out fonts and photographed with a phone: the page lies on
a desk, seen at a slant (perspective), lit unevenly with a soft shadow, slightly out of focus,
with sensor noise and strong JPEG. Used by make_eval.py for the benchmark's "photo" pages and for
the validation pages parameters are chosen on. Every picture follows from its seed.
"""
import io
import math

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

import synth

DPI = 200  # the paper as typeset; the photograph has fewer pixels per inch
A4 = (8.27, 11.69)
CROSEXTRA = "/usr/share/fonts/truetype/crosextra"
LATO = "/usr/share/fonts/truetype/lato"
FAMILIES = {"caladea": (f"{CROSEXTRA}/Caladea-Regular.ttf", f"{CROSEXTRA}/Caladea-Bold.ttf"),
            "carlito": (f"{CROSEXTRA}/Carlito-Regular.ttf", f"{CROSEXTRA}/Carlito-Bold.ttf"),
            "lato": (f"{LATO}/Lato-Regular.ttf", f"{LATO}/Lato-Bold.ttf")}

# The texts: written for these pages, read by no training stream.
LETTER = {
    "sender": ["Joe Public", "2 Valley Road", "Little Hampden, Norfolk NR14 7QT", "Tel. 01632 960714"],
    "date": "14 March 2026",
    "recipient": ["Ms Ada Greenfield", "Customer Relations", "Brightwater Appliances Ltd", "18 Harbour Street",
                  "Exeter EX2 4PL"],
    "subject": "Re: Order 55-20817, kettle model BK-240",
    "salutation": "Dear Ms Greenfield,",
    "body": [
        "Thank you for your letter of 2 March. I am writing again because the replacement kettle you sent "
        "on 27 February has developed the same fault as the first one: after three or four weeks the switch "
        "no longer turns itself off when the water boils, and the base becomes too hot to touch.",
        "I have followed the instructions in the leaflet, descaled the element twice and used the kettle only "
        "on a dry, level worktop. A copy of the receipt and both delivery notes are enclosed, together with "
        "photographs of the base and of the label underneath it.",
        "As this is now the second unit to fail within the guarantee period, I would prefer a refund of the "
        "full price of 49.99 rather than a third replacement. Please let me know whether you need the kettle "
        "returned, and if so, whether a prepaid label can be provided.",
        "I look forward to hearing from you within fourteen days."],
    "closing": "Yours sincerely,",
    "signature": "Joe Public",
    "footer": "Enclosures: receipt, 2 delivery notes, 3 photographs",
}

MANUAL = {
    "title": "Setting up your weather station",
    "subtitle": "Model WS-310 - quick start guide",
    "sections": [
        ("1. Before you begin", [
            "Unpack the display unit, the outdoor sensor and the mounting bracket. Check that the box also "
            "contains four AA batteries for the sensor and two AAA batteries for the display. Do not use "
            "rechargeable batteries in the outdoor sensor: their voltage drops quickly below freezing."]),
        ("2. Pairing the sensor", [
            "a) Open the cover on the back of the sensor and insert the batteries (+ and - as marked).",
            "b) Within three minutes, insert the batteries into the display unit.",
            "c) Hold the SEARCH button for 5 seconds until the antenna symbol flashes.",
            "d) Wait until the outdoor temperature appears; this can take up to 3 minutes."]),
        ("3. Mounting", [
            "Fix the bracket to a north-facing wall with the two screws supplied, at least 1.5 m above the "
            "ground and out of direct sunlight. The range between sensor and display is up to 100 m in the "
            "open; walls of concrete or metal reduce it considerably."]),
        ("4. Care and safety", [
            "Clean the housing with a soft, slightly damp cloth. Never immerse the display in water. Remove "
            "the batteries if the station will not be used for a long time, and dispose of them at a "
            "collection point (not with household waste)."]),
    ],
    "footer": "Technical data: 433.92 MHz, -40 to +60 C outdoors, IPX4, display 0 to 50 C",
}


def _font(path, pt):
    return ImageFont.truetype(path, int(round(pt / 72 * DPI)))


def _wrap(text, font, width):
    words, lines = text.split(), []
    while words:
        line = [words.pop(0)]
        while words and font.getlength(" ".join(line + [words[0]])) <= width:
            line.append(words.pop(0))
        lines.append(" ".join(line))
    return lines


class _Page:
    """A sheet of A4 at DPI and the lines drawn on it, in reading order."""

    def __init__(self):
        self.img = Image.new("L", (int(A4[0] * DPI), int(A4[1] * DPI)), 255)
        self.draw = ImageDraw.Draw(self.img)
        self.margin = int(0.95 * DPI)
        self.width = self.img.width - 2 * self.margin
        self.y = self.margin
        self.truth = []

    def line(self, text, font, right=False, indent=0, after=0.0):
        self.y += font.size
        x = self.img.width - self.margin - font.getlength(text) if right else self.margin + indent
        self.draw.text((x, self.y), text, font=font, fill=0, anchor="ls")
        self.truth.append(text)
        self.y += int(font.size * (0.38 + after))

    def paragraph(self, text, font, indent=0, after=0.6):
        lines = _wrap(text, font, self.width - indent)
        for k, ln in enumerate(lines):
            self.line(ln, font, indent=indent, after=after if k == len(lines) - 1 else 0.0)


def letter_page(family, text):
    regular, bold = FAMILIES[family]
    small, body = _font(regular, 8), _font(regular, 10.5)
    p = _Page()
    for k, ln in enumerate(text["sender"]):
        p.line(ln, _font(bold, 8) if k == 0 else small, after=1.0 if k == len(text["sender"]) - 1 else 0.0)
    p.line(text["date"], body, right=True, after=1.2)
    for k, ln in enumerate(text["recipient"]):
        p.line(ln, body, after=1.6 if k == len(text["recipient"]) - 1 else 0.0)
    p.line(text["subject"], _font(bold, 10.5), after=0.8)
    p.line(text["salutation"], body, after=0.6)
    for para in text["body"]:
        p.paragraph(para, body)
    p.line(text["closing"], body, after=2.4)
    p.line(text["signature"], body, after=2.0)
    p.line(text["footer"], small)
    return p.img, p.truth


def manual_page(family, text):
    regular, bold = FAMILIES[family]
    body = _font(regular, 10)
    p = _Page()
    p.line(text["title"], _font(bold, 18), after=0.3)
    p.line(text["subtitle"], _font(regular, 11), after=1.2)
    for heading, paras in text["sections"]:
        p.line(heading, _font(bold, 12), after=0.4)
        for para in paras:
            step = para[1:3] == ") "
            p.paragraph(para, body, indent=int(0.25 * DPI) if step else 0, after=0.25 if step else 0.6)
        p.y += int(body.size * 0.6)
    p.line(text["footer"], _font(regular, 8))
    return p.img, p.truth


def photograph(page, rng, size=(1200, 1600)):
    """The sheet as a phone sees it: JPEG bytes of an RGB picture of `size` (width, height)."""
    return photograph_warped(page, rng, size)[0]


def photograph_warped(page, rng, size=(1200, 1600)):
    """(JPEG bytes, 3x3 matrix from sheet pixels to picture pixels) of the sheet as a phone sees it."""
    w, h = page.size
    W, H = size
    # where the sheet's corners land: the page fills most of the frame, turned and seen at a slant
    fill = float(rng.uniform(0.86, 0.92))
    s = min(W / w, H / h) * fill
    a = math.radians(float(rng.uniform(-2.5, 2.5)))
    c, si = math.cos(a), math.sin(a)
    corners = np.array([[0, 0], [w, 0], [w, h], [0, h]], np.float64) - [w / 2, h / 2]
    dst = corners @ np.array([[c, si], [-si, c]]) * s + [W / 2, H / 2]
    dst += rng.uniform(-0.035, 0.035, (4, 2)) * [W, H]
    m = cv2.getPerspectiveTransform(corners.astype(np.float32) + np.float32([w / 2, h / 2]), dst.astype(np.float32))
    # a desk under the sheet: dark, with a soft grain
    desk = rng.normal(0, 1, (H // 8, W // 8)).astype(np.float32)
    desk = cv2.resize(cv2.GaussianBlur(desk, (0, 0), 2), (W, H)) * 12 + float(rng.uniform(60, 110))
    paper = _paper(page)
    sheet = cv2.warpPerspective(paper, m, (W, H), flags=cv2.INTER_AREA, borderMode=cv2.BORDER_CONSTANT,
                                borderValue=-1)
    inside = cv2.warpPerspective(np.ones_like(paper), m, (W, H), flags=cv2.INTER_LINEAR) > 0.5
    img = np.where(inside, sheet, desk)
    gy, gx = np.mgrid[0:H, 0:W].astype(np.float32)
    return _camera(img * _light(rng, gx / W, gy / H), rng), m.astype(np.float64)


def _paper(img):
    """A typeset picture's grey as paper and ink show it: paper is not quite white."""
    return np.asarray(img).astype(np.float32) * 0.93 + 255 * 0.05


def _light(rng, gx, gy):
    """How much light falls on each pixel at page coordinates gx, gy (0..1): a falloff toward
    one side, a vignette and a soft shadow across a corner."""
    d = rng.normal(0, 1, 2)
    d /= np.linalg.norm(d)
    light = 1.0 - float(rng.uniform(0.15, 0.3)) * (0.5 + d[0] * (gx - 0.5) + d[1] * (gy - 0.5))
    light -= float(rng.uniform(0.1, 0.2)) * ((gx - 0.5) ** 2 + (gy - 0.5) ** 2) * 2
    cx, cy = rng.uniform(0, 1, 2)
    edge = (gx - cx) * d[1] - (gy - cy) * d[0]
    light -= float(rng.uniform(0.15, 0.3)) / (1 + np.exp(-edge * float(rng.uniform(15, 30))))
    return np.clip(light, 0.35, 1.0)


def _camera(img, rng, blur=(0.8, 1.3), quality=(30, 42)):
    """A lit grey picture (float [H, W]) as the phone stores it: tinted, out of focus, with sensor
    noise, as JPEG bytes."""
    tint = np.array([1.0, float(rng.uniform(0.9, 0.97)), float(rng.uniform(0.75, 0.88))], np.float32)
    rgb = img[..., None] * tint
    rgb = cv2.GaussianBlur(rgb, (0, 0), float(rng.uniform(*blur)))
    rgb += rng.normal(0, float(rng.uniform(3, 6)), rgb.shape).astype(np.float32)
    out = Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB")
    buf = io.BytesIO()
    out.save(buf, format="JPEG", quality=int(rng.integers(*quality)))
    return buf.getvalue()


def photographed_line(img, rng, page=(1200, 1600)):
    """A picture of a line (grey PIL, dark ink on paper) as a part of a page photographed with a
    phone at `page` pixels: the paper's grey, the light and shadow of the page where the line
    lies, blur, noise and strong JPEG, read back as the adapter's grey."""
    a = _paper(img)
    h, w = a.shape
    ox, oy = rng.uniform(0, max(1, page[0] - w)), rng.uniform(0, max(1, page[1] - h))
    gy, gx = np.mgrid[0:h, 0:w].astype(np.float32)
    return read_grey(_camera(a * _light(rng, (gx + ox) / page[0], (gy + oy) / page[1]), rng, (0.6, 1.5), (25, 50)))


def read_grey(jpeg):
    """A photograph's bytes as the adapter's grey picture (PIL)."""
    return Image.fromarray(synth.rgb_to_grey(np.asarray(Image.open(io.BytesIO(jpeg)).convert("RGB"))))


def photo_pages(seed, letter=LETTER, manual=MANUAL, prefix=""):
    """[(name, jpeg bytes, truth lines)]: a letter in two held-out families and a manual."""
    rng = np.random.default_rng(seed)
    pages = [(f"{prefix}photo-1-letter-caladea", letter_page("caladea", letter)),
             (f"{prefix}photo-2-manual-carlito", manual_page("carlito", manual)),
             (f"{prefix}photo-3-letter-lato", letter_page("lato", letter))]
    return [(name, photograph(img, rng), truth) for name, (img, truth) in pages]
