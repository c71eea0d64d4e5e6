#!/usr/bin/python3
"""Writes the held-out evaluation pages and their expected text into bench/zeln-eval/.

Synthetic pages use prose that training never reads, set in training fonts ("clean") and in
fonts training never sees ("unseen"); "document" pages are typeset by groff (man pages, and a
licence converted by pandoc), their expected text taken from groff's own output.
Every page is NAME.png with NAME.txt beside it; manifest.tsv lists name and category.
"""
import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "bench", "zeln-eval")
DPI = 150


def prose_words(path):
    text = synth.clean_text(" ".join(open(path, errors="ignore").read().split()))
    return text.split()


def wrap(words, font, width, start):
    lines, i = [], start
    while i < len(words):
        line = [words[i]]
        i += 1
        while i < len(words) and font.getlength(" ".join(line + [words[i]])) <= width:
            line.append(words[i])
            i += 1
        lines.append(" ".join(line))
        yield lines[-1], i


def synthetic_page(font_path, pt, columns, words, start, dark=False):
    W, H = int(8.27 * DPI), int(11.69 * DPI)
    bg, ink = (255, 0) if not dark else (30, 225)
    img = Image.new("L", (W, H), bg)
    d = ImageDraw.Draw(img)
    font = synth.load_font(font_path, int(round(pt / 72 * DPI)))
    margin, gutter = int(0.9 * DPI), int(0.45 * DPI)
    colw = (W - 2 * margin - (columns - 1) * gutter) / columns
    pitch = font.size * 1.35
    truth = []
    pos = start
    for c in range(columns):
        x = margin + c * (colw + gutter)
        y = margin + font.size
        for line, pos in wrap(words, font, colw, pos):
            d.text((x, y), line, font=font, fill=ink, anchor="ls")
            truth.append(line)
            y += pitch
            if y > H - margin:
                break
    return img, truth, pos


_SPECIAL = {"\\-": "-", "hy": "-", "mi": "-", "en": "-", "em": "-", "fm": "'", "cq": "'", "oq": "'",
            "aq": "'", "dq": '"', "lq": '"', "rq": '"', "rs": "\\", "ti": "~", "ha": "^", "ga": "`",
            "ul": "_", "bu": "o", "co": "(C)", "rg": "(R)", "tm": "TM", "pl": "+", "eq": "=",
            "sl": "/", "lB": "[", "rB": "]", "lC": "{", "rC": "}", "la": "<", "ra": ">", "at": "@",
            "sh": "#", "Do": "$", "ps": "%", "ba": "|", "or": "|", "ct": "c", "ao": "&",
            "u2010": "-", "u2011": "-", "u2013": "-", "u2014": "-", "u2018": "'", "u2019": "'",
            "u201C": '"', "u201D": '"', "fi": "fi", "fl": "fl", "ff": "ff", "Fi": "ffi", "Fl": "ffl"}


def groff_truth(intermediate):
    """Lines of page 1 from groff's intermediate output."""
    lines, cur, size, page = [], [], 10000, 0
    after_glyph = False  # a glyph command does not advance; the move after it is its width
    for ln in intermediate.splitlines():
        if not ln:
            continue
        cmd = ln[0]
        was_glyph, after_glyph = after_glyph, cmd == "C"
        if cmd == "p":
            page += 1
            if page > 1:
                break
        elif cmd == "s":
            size = int(ln[1:])
        elif cmd == "t":
            cur.append(ln[1:])
        elif cmd == "c":
            cur.append(ln[1:2])
        elif cmd == "C":
            cur.append(_SPECIAL.get(ln[1:].strip(), ""))
        elif cmd == "w":
            cur.append(" ")
            rest = ln[1:]
            m = re.match(r"h(-?\d+)", rest)
            if m is None and rest[:1] == "t":
                cur.append(rest[1:])
            elif m is None and rest[:1] == "c":
                cur.append(rest[1:2])
        elif cmd == "h":
            if not was_glyph and int(ln[1:].split()[0]) >= size * 0.3:
                cur.append(" ")
        elif cmd == "n":
            text = " ".join(synth.clean_text("".join(cur)).split())
            if text:
                lines.append(text)
            cur = []
    return lines


def groff_page(source_cmd, macros, name):
    """Typesets a roff source (stdout of source_cmd) and renders page 1 at DPI."""
    src = subprocess.run(source_cmd, shell=True, check=True, capture_output=True).stdout
    z = subprocess.run(["groff", macros, "-rHY=0", "-Z"], input=src, check=True, capture_output=True).stdout
    ps = subprocess.run(["groff", macros, "-rHY=0", "-Tps"], input=src, check=True, capture_output=True).stdout
    png = os.path.join(OUT, name + ".png")
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", f"-r{DPI}",
                    "-dFirstPage=1", "-dLastPage=1", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                    f"-sOutputFile={png}", "-"], input=ps, check=True)
    Image.open(png).convert("L").save(png, optimize=True)
    return groff_truth(z.decode("utf-8", "replace"))


def main():
    os.makedirs(OUT, exist_ok=True)
    manifest = []
    words = prose_words(synth.HELDOUT_TEXTS[0])

    def save(name, cat, img, truth):
        if img is not None:
            img.save(os.path.join(OUT, name + ".png"), optimize=True)
        with open(os.path.join(OUT, name + ".txt"), "w") as f:
            f.write("\n".join(truth))
        manifest.append((name, cat))

    tf = "/usr/share/fonts/truetype"
    clean = [("clean-dejavu-sans", f"{tf}/dejavu/DejaVuSans.ttf", 10, 1, False),
             ("clean-liberation-serif", f"{tf}/liberation2/LiberationSerif-Regular.ttf", 12, 1, False),
             ("clean-freesans-2col", f"{tf}/freefont/FreeSans.ttf", 10, 2, False),
             ("clean-notoserif-dark", f"{tf}/noto/NotoSerif-Regular.ttf", 11, 1, True)]
    unseen = [("unseen-carlito", f"{tf}/crosextra/Carlito-Regular.ttf", 11, 1, False),
              ("unseen-caladea", f"{tf}/crosextra/Caladea-Regular.ttf", 11, 1, False),
              ("unseen-lato-2col", f"{tf}/lato/Lato-Regular.ttf", 10, 2, False),
              ("unseen-cantarell", "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf", 11, 1, False)]
    pos = 0
    for cat, pages in (("clean", clean), ("unseen", unseen)):
        for name, font, pt, cols, dark in pages:
            img, truth, pos = synthetic_page(font, pt, cols, words, pos % (len(words) - 2000), dark)
            save(name, cat, img, truth)

    for man in ("grep", "ls"):
        truth = groff_page(f"zcat /usr/share/man/man1/{man}.1.gz", "-man", f"doc-man-{man}")
        save(f"doc-man-{man}", "document", None, truth)
    truth = groff_page(f"pandoc -f markdown -t man -s -M title=MPL -M section=7 {synth.HELDOUT_TEXTS[1]}", "-man",
                       "doc-licence-mpl")
    save("doc-licence-mpl", "document", None, truth)

    save("blank", "special", Image.new("L", (800, 600), 255), [])
    a = Image.new("L", (600, 600), 255)
    ImageDraw.Draw(a).text((300, 300), "A", font=synth.load_font(f"{tf}/dejavu/DejaVuSans.ttf", 300),
                           fill=0, anchor="mm")
    save("single-a", "special", a, ["A"])
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        f.write("".join(f"{n}\t{c}\n" for n, c in manifest))


if __name__ == "__main__":
    main()
