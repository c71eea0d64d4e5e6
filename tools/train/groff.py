"""Documents typeset by groff and rendered by ghostscript: the expected text of each line read
from groff's intermediate output, and a pool of such pages (man pages and licences that the
benchmark does not use) whose lines the recogniser trains on."""
import glob
import json
import os
import re
import shutil
import subprocess

import numpy as np
from PIL import Image

import pools
import synth

HERE = os.path.dirname(os.path.abspath(__file__))
POOL = os.path.join(HERE, "work", "groff")
# what the benchmark and the validation split typeset; the pool never takes these
HELDOUT_MAN = ("grep", "ls")
VALIDATION_MAN = ("find", "tar")

_SPECIAL = {"\\-": "-", "hy": "-", "mi": "-", "en": "-", "em": "-", "fm": "'", "cq": "'", "oq": "'",
            "aq": "'", "dq": '"', "lq": '"', "rq": '"', "rs": "\\", "ti": "~", "ha": "^", "ga": "`",
            "ul": "_", "bu": "o", "co": "(C)", "rg": "(R)", "tm": "TM", "pl": "+", "eq": "=",
            "sl": "/", "lB": "[", "rB": "]", "lC": "{", "rC": "}", "la": "<", "ra": ">", "at": "@",
            "sh": "#", "Do": "$", "ps": "%", "ba": "|", "or": "|", "ct": "c", "ao": "&",
            "u2010": "-", "u2011": "-", "u2013": "-", "u2014": "-", "u2018": "'", "u2019": "'",
            "u201C": '"', "u201D": '"', "fi": "fi", "fl": "fl", "ff": "ff", "Fi": "ffi", "Fl": "ffl"}


def page_lines(intermediate, pages=1):
    """Lines of the first `pages` pages from groff's intermediate output: per page a list of
    (text, baseline, left, size), positions in groff's units (`x res`), size in 1/1000 pt."""
    out, cur, size, page = [], [], 10000, 0
    v = h = None
    first = None  # (baseline, left, size) at the line's first glyph
    after_glyph = False  # a glyph command does not advance; the move after it is its width
    for ln in intermediate.splitlines():
        if not ln:
            continue
        cmd = ln[0]
        was_glyph, after_glyph = after_glyph, cmd == "C"
        if cmd in "tcC" and first is None:
            first = (v, h, size)
        if cmd in "tc":
            h = None  # the text's width is not known here
        if cmd == "p":
            page += 1
            if page > pages:
                break
            out.append([])
        elif cmd == "s":
            size = int(ln[1:])
        elif cmd == "V":
            v = int(ln[1:])
        elif cmd == "v" and v is not None:
            v += int(ln[1:])
        elif cmd == "H":
            h = int(ln[1:])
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
            if h is not None:
                h += int(ln[1:].split()[0])
            # a move of a fifth of an em or more after text is a space ("\ " in the source is a
            # quarter); kerning moves are far smaller
            if not was_glyph and int(ln[1:].split()[0]) >= size * 0.2:
                cur.append(" ")
        elif cmd == "n":
            text = " ".join(synth.clean_text("".join(cur)).split())
            if text and out:
                prev = out[-1][-1] if out[-1] else None
                if prev and first[0] == prev[1] and first[1] is not None and prev[2] is not None and first[1] > prev[2]:
                    # set on the baseline of the line before, to its right (a tag and its
                    # paragraph): one line on the page
                    out[-1][-1] = (prev[0] + " " + text,) + prev[1:]
                else:
                    out[-1].append((text, first[0], first[1], first[2]))
            cur, first = [], None
    return out


def groff_truth(intermediate):
    """Lines of page 1 from groff's intermediate output."""
    pages = page_lines(intermediate)
    return [t for t, _, _, _ in pages[0]] if pages else []


def typeset(src, macros, dpi, png, pages=1):
    """Typesets roff source bytes and renders the first `pages` pages with ghostscript into
    `png` (a pattern with %d when pages > 1). Returns groff's intermediate output."""
    z = subprocess.run(["groff", macros, "-rHY=0", "-Z"], input=src, check=True, capture_output=True).stdout
    ps = subprocess.run(["groff", macros, "-rHY=0", "-Tps"], input=src, check=True, capture_output=True).stdout
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", f"-r{dpi}",
                    "-dFirstPage=1", f"-dLastPage={pages}", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                    f"-sOutputFile={png}", "-"], input=ps, check=True)
    return z.decode("utf-8", "replace")


def _spans(ink, gap):
    """(start, end) runs of inked columns, joined across gaps shorter than `gap`."""
    cols = np.flatnonzero(ink)
    if cols.size == 0:
        return []
    breaks = np.flatnonzero(np.diff(cols) > gap)
    starts = np.concatenate(([cols[0]], cols[breaks + 1]))
    ends = np.concatenate((cols[breaks], [cols[-1]]))
    return list(zip(starts.tolist(), (ends + 1).tolist()))


def ink_lines(grey, lines, res, dpi):
    """Word boxes of typeset lines found in the rendered page, in the format of
    browser.lines_of: [(text, l, t, r, b, joined)] per line. Lines whose ink has a gap wider
    than eight ems (page headers and footers) are left out; a tag and its paragraph on one line
    stay, as the engine reads them. Where the ink does not split into as many words as the text
    has, the line is one box."""
    H, W = grey.shape
    out = []
    for text, base, left, size in lines:
        if base is None:
            continue
        em = size / 1000 / 72 * dpi
        y = base * dpi / res
        t0, b0 = int(y - 0.85 * em), int(y + 0.35 * em) + 1
        if t0 < 0 or b0 > H:
            continue
        band = grey[t0:b0] < 150
        spans = _spans(band.any(axis=0), 0.2 * em)
        if not spans or any(b - a > 8 * em for (_, a), (b, _) in zip(spans, spans[1:])):
            continue
        rows = np.flatnonzero(band[:, spans[0][0]:spans[-1][1]].any(axis=1))
        top, bottom = t0 + int(rows[0]), t0 + int(rows[-1]) + 1
        words = text.split(" ")
        if len(words) != len(spans):
            words, spans = [text], [(spans[0][0], spans[-1][1])]
        out.append([(w, float(a), float(top), float(b), float(bottom), False) for w, (a, b) in zip(words, spans)])
    return out


def _sources(rng, n_man):
    """(name, roff source command) of the pool: man pages and the training licences."""
    mans = sorted(p for p in glob.glob("/usr/share/man/man[158]/*.gz")
                  if os.path.basename(p).split(".")[0] not in HELDOUT_MAN
                  and not os.path.basename(p).startswith("gcloud"))  # thousands of one generator's pages
    picked = [mans[i] for i in sorted(rng.choice(len(mans), size=min(n_man, len(mans)), replace=False))
              if os.path.basename(mans[i]).split(".")[0] not in VALIDATION_MAN]
    out = [(os.path.basename(p).split(".")[0], f"zcat {p}") for p in picked]
    licences = sorted(p for p in glob.glob("/usr/share/common-licenses/*")
                      if p not in synth.HELDOUT_TEXTS and os.path.isfile(p))
    for p in licences:
        name = os.path.basename(p)
        out.append((name, f"pandoc -f markdown -t man -s -M title={name} -M section=7 {p}"))
    return out


def make_pool(n_man=160, seed=77, version=2):
    """Typesets the pool once (again when its version is older), two pages per document at
    110-210 dpi, into work/groff/STEM.png and STEM.json. Pages are made beside the pool and
    moved in one by one, so running trainers keep reading whole files."""
    if pools.is_current(POOL, version):
        return
    rng = np.random.default_rng(seed)
    fresh = POOL + ".new"
    shutil.rmtree(fresh, ignore_errors=True)
    os.makedirs(fresh)
    for k, (name, cmd) in enumerate(_sources(rng, n_man)):
        dpi = int(rng.integers(110, 211))
        try:
            src = subprocess.run(cmd, shell=True, check=True, capture_output=True).stdout
            stem = os.path.join(fresh, f"{k:04d}-{re.sub(r'[^A-Za-z0-9_-]', '_', name)}")
            pattern = stem + "-%d.png"
            z = typeset(src, "-man", dpi, pattern, pages=2)
        except subprocess.CalledProcessError:
            continue
        m = re.search(r"^x res (\d+)", z, re.M)
        res = int(m.group(1)) if m else 72000
        for i, lines in enumerate(page_lines(z, pages=2), 1):
            png = pattern % i
            if not os.path.exists(png):
                continue
            grey = np.asarray(Image.open(png).convert("L"))
            found = ink_lines(grey, lines, res, dpi)
            if len(found) < 5:
                os.remove(png)
                continue
            with open(png[:-4] + ".json", "w") as f:
                json.dump({"lines": found}, f)
    pools.move_in(fresh, POOL, version)


def pool_stems():
    return pools.stems(POOL)


def load(stem):
    """(grey uint8 [H, W], lines) of a typeset page, lines as browser.lines_of gives them."""
    grey = np.asarray(Image.open(stem + ".png").convert("L"))
    return grey, [[tuple(w) for w in ln] for ln in json.load(open(stem + ".json"))["lines"]]
