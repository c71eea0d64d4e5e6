#!/usr/bin/python3
"""Writes the held-out evaluation pages and their expected text into bench/zeln-eval/.

Synthetic pages use prose that training never reads, set in training fonts ("clean") and in
fonts training never sees ("unseen"); "document" pages are typeset by groff (man pages, and a
licence converted by pandoc), their expected text taken from groff's own output.
"rotated" (up to 1.5 degrees), "rotated2" (2 degrees) and "scan" pages are held-out prose in
held-out fonts, turned or scanned; "photo" pages are letters and a manual in held-out fonts,
photographed with a phone (photo.py); "browser" pages and "strip" pieces of UI are laid out by
chromium with held-out prose, code and fonts, their text read back from the page.
Every page is NAME.png (scans NAME.jpg) with NAME.txt beside it; manifest.tsv lists name and
category.

  tools/train/make_eval.py              # writes bench/zeln-eval/
  tools/train/make_eval.py --val DIR    # the validation split checkpoints are chosen on
  tools/train/make_eval.py --photo      # only the photographed pages (and their manifest lines)
  tools/train/make_eval.py --val-tilt DIR   # rotated, scanned and photographed pages only, other
                                            # prose and seeds: the page preparation is tuned on it
"""
import os
import subprocess
import sys

import cv2
import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import groff  # noqa: E402
import photo  # noqa: E402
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


def synthetic_page(font_path, pt, columns, words, start, dark=False, dpi=DPI):
    W, H = int(8.27 * dpi), int(11.69 * dpi)
    bg, ink = (255, 0) if not dark else (30, 225)
    img = Image.new("L", (W, H), bg)
    d = ImageDraw.Draw(img)
    font = synth.load_font(font_path, int(round(pt / 72 * dpi)))
    margin, gutter = int(0.9 * dpi), int(0.45 * dpi)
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


def groff_page(source_cmd, macros, name, out=OUT):
    """Typesets a roff source (stdout of source_cmd) and renders page 1 at DPI into out/NAME.png."""
    src = subprocess.run(source_cmd, shell=True, check=True, capture_output=True).stdout
    png = os.path.join(out, name + ".png")
    z = groff.typeset(src, macros, DPI, png)
    Image.open(png).convert("L").save(png, optimize=True)
    return groff.groff_truth(z)


# ---------------------------------------------------------------------------------------------
# Pictures made the way people's pictures are: rotated and scanned pages, web pages laid out by
# chromium, UI strips. Held-out prose, code and fonts; a fixed seed per set.

HELD = {"carlito": "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
        "caladea": "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf",
        "lato": "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
        "cantarell": "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"}


def rotated_page(font, pt, degrees, words, start):
    img, truth, pos = synthetic_page(font, pt, 1, words, start)
    a = np.asarray(img)
    h, w = a.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), -degrees, 1.0)
    img = Image.fromarray(cv2.warpAffine(a, m, (w, h), flags=cv2.INTER_LINEAR, borderValue=255))
    return img, truth, pos


def scanned_page(font, pt, dpi, seed, words, start):
    rng = np.random.default_rng(seed)
    img, truth, pos = synthetic_page(font, pt, 1, words, start, dpi=dpi)
    m = synth.random_warp(rng, img.width, img.height, 1.0, 0.004)
    img = synth.scan(synth.warp_image(img, m, 255), rng, 255, 0)
    return img, truth, pos


def web_truth(stem):
    """Lines of a rendered page in reading order: rows top to bottom, pieces left to right."""
    _, lines = browser.load(stem)
    rows = []
    for ln in sorted(lines, key=lambda ln: ln[0][4]):
        h = ln[0][4] - ln[0][2]
        if rows and abs(ln[0][4] - rows[-1][0][0][4]) < 0.35 * h:
            rows[-1].append(ln)
        else:
            rows.append([ln])
    return [" ".join(browser.line_text(ln) for ln in sorted(row, key=lambda ln: ln[0][1])) for row in rows]


def web_pages(out, seed, n_doc, n_ui, prefix, text):
    """Renders held-out documentation pages and UI strips into out/; returns (name, category)."""
    rng = np.random.default_rng(seed)
    content = browser.Content(rng, heldout=True, text=text)
    jobs, names = [], []
    for i in range(n_doc + n_ui):
        kind = "doc" if i < n_doc else "ui"
        page, w, h, s = browser.page_job(rng, content, kind, heldout=True)
        name = f"{prefix}{'browser' if kind == 'doc' else 'strip'}-{i + 1}"
        jobs.append((page, w, h, s, name))
        names.append((name, "browser" if kind == "doc" else "strip"))
    browser.render(jobs, out)
    for name, _ in names:
        stem = os.path.join(out, name)
        truth = web_truth(stem)
        grey, _ = browser.load(stem)
        os.remove(stem + ".json")
        Image.open(stem + ".png").convert("RGB").crop((0, 0, grey.shape[1], grey.shape[0])).save(
            stem + ".png", optimize=True)
        with open(stem + ".txt", "w") as f:
            f.write("\n".join(truth))
    return names


def photographed(out, seed, text, prefix="", web=True):
    """Rotated, scanned, browser and strip pages; returns their (name, category)."""
    words = prose_words(text)
    manifest = []
    rng = np.random.default_rng(seed)
    fonts = list(HELD.items())
    pos = int(rng.integers(0, 2000))

    def save(name, cat, img, truth, ext=".png"):
        if ext == ".jpg":
            img.save(os.path.join(out, name + ext), quality=75)
        else:  # 16 grey levels, as a 4-bit scan stores them: a quarter of the bytes
            img.point(lambda v: (v * 15 + 127) // 255 * 17).save(os.path.join(out, name + ext), optimize=True, bits=4)
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write("\n".join(truth))
        manifest.append((name, cat))

    for k, deg in enumerate((0.5, -1.0, 1.5, -1.5, 2.0, -2.0)):
        fname, font = fonts[(k + seed) % len(fonts)]
        img, truth, pos = rotated_page(font, 11, deg, words, pos % (len(words) - 2000))
        sign = "m" if deg < 0 else "p"
        save(f"{prefix}rotated-{sign}{abs(deg):.1f}-{fname}", "rotated" if abs(deg) <= 1.5 else "rotated2", img, truth)
    for k, dpi in enumerate((150, 200)):
        fname, font = fonts[(k + 1 + seed) % len(fonts)]
        img, truth, pos = scanned_page(font, 11, dpi, seed * 10 + k, words, pos % (len(words) - 2000))
        save(f"{prefix}scan-{k + 1}-{fname}", "scan", img, truth, ".jpg")
    return manifest + web_pages(out, seed + 1, 4, 4, prefix, text) if web else manifest


def phone_photos(out, seed, prefix="", letter=photo.LETTER, manual=photo.MANUAL):
    """Letters and a manual photographed with a phone; returns their (name, category)."""
    manifest = []
    for name, jpeg, truth in photo.photo_pages(seed, letter, manual, prefix):
        with open(os.path.join(out, name + ".jpg"), "wb") as f:
            f.write(jpeg)
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write("\n".join(truth))
        manifest.append((name, "photo"))
    return manifest


def validation_texts(words):
    """A letter and a manual for the validation photographs: other people, places and prose."""
    def prose(start, n):
        return " ".join(words[start:start + n])
    letter = dict(photo.LETTER, sender=["Mary Major", "41 Orchard Lane", "Upper Slaughter GL54 2JB",
                                        "Tel. 01632 960388"],
                  date="3 June 2026", recipient=["Mr Tom Brook", "Accounts Department", "Kestrel Insurance plc",
                                                 "7 Station Parade", "Leeds LS1 9RT"],
                  subject="Re: Policy 8841-302-K", salutation="Dear Mr Brook,",
                  body=[prose(300, 60), prose(400, 45), prose(500, 55)], closing="Kind regards,",
                  signature="Mary Major", footer="Copy to: J. Major, 41 Orchard Lane")
    manual = dict(photo.MANUAL, title="Installing the garden pump", subtitle="Type GP-12 - operating manual",
                  sections=[("1. Scope", [prose(700, 50)]),
                            ("2. Steps", ["a) " + prose(800, 14), "b) " + prose(820, 16), "c) " + prose(840, 12)]),
                            ("3. Warranty", [prose(900, 60)])],
                  footer="Rated power 600 W, 230 V ~ 50 Hz, max. head 35 m, IPX8")
    return letter, manual


def tilt_validation(out):
    """Rotated, scanned and photographed pages from other prose and seeds than the benchmark's:
    the set the engine's page preparation is tuned on."""
    os.makedirs(out, exist_ok=True)
    manifest = photographed(out, 11, synth.HELDOUT_TEXTS[1], "vt-", web=False)
    letter, manual = validation_texts(prose_words(synth.HELDOUT_TEXTS[1]))
    manifest += phone_photos(out, 12, "vt-", letter, manual)
    # the same sheets photographed three times more (other slant, light, focus and JPEG): three
    # or six photographs alone leave too much to chance
    for k, seed in enumerate((13, 14, 15)):
        manifest += phone_photos(out, seed, f"vt{k + 2}-", letter, manual)
    # level pages, which the preparation must leave as they read
    tf = "/usr/share/fonts/truetype"
    manifest += straight_pages(out, "vt-", (("clean-dejavu-serif", f"{tf}/dejavu/DejaVuSerif.ttf", 1, "clean"),
                                            ("clean-liberation-serif-2col",
                                             f"{tf}/liberation2/LiberationSerif-Regular.ttf", 2, "clean"),
                                            ("unseen-lato", HELD["lato"], 1, "unseen")))
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("".join(f"{n}\t{c}\n" for n, c in manifest))


def straight_pages(out, prefix, pages):
    """Level pages of validation prose: (name, font, columns, category) each; returns the manifest."""
    words = prose_words(synth.HELDOUT_TEXTS[1])
    manifest = []
    for name, font, columns, cat in pages:
        img, truth, _ = synthetic_page(font, 10, columns, words, 100)
        img.save(os.path.join(out, prefix + name + ".png"), optimize=True)
        with open(os.path.join(out, prefix + name + ".txt"), "w") as f:
            f.write("\n".join(truth))
        manifest.append((prefix + name, cat))
    return manifest


def validation_split(out):
    """Pages like the benchmark's new categories, from other prose, seeds and placements: the
    set training checkpoints are chosen on."""
    os.makedirs(out, exist_ok=True)
    manifest = photographed(out, 7, synth.HELDOUT_TEXTS[1], "val-")
    tf = "/usr/share/fonts/truetype"
    manifest += straight_pages(out, "val-", (("clean-roboto", f"{tf}/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
                                              1, "clean"),
                                             ("clean-liberation-2col", f"{tf}/liberation2/LiberationSans-Regular.ttf",
                                              2, "clean"),
                                             ("unseen-carlito", HELD["carlito"], 1, "unseen")))
    for man in groff.VALIDATION_MAN:
        name = f"val-doc-{man}"
        truth = groff_page(f"zcat /usr/share/man/man1/{man}.1.gz", "-man", name, out)
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write("\n".join(truth))
        manifest.append((name, "document"))
    # more web pages than the benchmark has: their reading order is what tells detectors apart
    manifest += web_pages(out, 21, 8, 0, "val2-", synth.HELDOUT_TEXTS[1])
    for name, letter, font in (("val-single-k", "K", f"{tf}/liberation2/LiberationSans-Regular.ttf"),
                               ("val-single-a", "A", f"{tf}/freefont/FreeSerif.ttf")):
        img = Image.new("L", (560, 560), 255)
        ImageDraw.Draw(img).text((280, 280), letter, font=synth.load_font(font, 280), fill=0, anchor="mm")
        img.save(os.path.join(out, name + ".png"), optimize=True)
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write(letter)
        manifest.append((name, "special"))
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("".join(f"{n}\t{c}\n" for n, c in manifest))


def add_photos():
    """Writes only the photographed pages into bench/zeln-eval/ and their lines of the manifest."""
    path = os.path.join(OUT, "manifest.tsv")
    kept = [ln for ln in open(path).read().splitlines() if ln and not ln.endswith("\tphoto")]
    kept += [f"{n}\t{c}" for n, c in phone_photos(OUT, 5)]
    with open(path, "w") as f:
        f.write("".join(ln + "\n" for ln in kept))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--val":
        return validation_split(sys.argv[2])
    if len(sys.argv) == 3 and sys.argv[1] == "--val-tilt":
        return tilt_validation(sys.argv[2])
    if len(sys.argv) == 2 and sys.argv[1] == "--photo":
        return add_photos()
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
    manifest += photographed(OUT, 3, synth.HELDOUT_TEXTS[0])
    manifest += phone_photos(OUT, 5)
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        f.write("".join(f"{n}\t{c}\n" for n, c in manifest))


if __name__ == "__main__":
    main()
