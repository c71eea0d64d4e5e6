"""Web pages laid out and screenshotted by chromium: documentation pages (headings, bold, links
in colour, inline code, code blocks, light and dark themes) and small UI pieces (dialogs and
terminals), with the words' positions as the browser reports them.

A pool of pages is rendered once (`make_pool`) into a folder of STEM.png + STEM.json; the
trainers draw detector pages and recogniser lines from it.
"""
import glob
import html
import json
import os
import subprocess
import tempfile

import numpy as np
from PIL import Image

import pools
import synth

HERE = os.path.dirname(os.path.abspath(__file__))
POOL = os.path.join(HERE, "work", "browser")

# Font stacks as web sites write them; the first installed family is what chromium uses, so the
# training stacks start with training fonts and the evaluation stacks with held-out ones.
TRAIN_SANS = ['Roboto, "Helvetica Neue", Arial, sans-serif', '"Open Sans", "Segoe UI", Helvetica, sans-serif',
              '"Noto Sans", "Segoe UI", sans-serif', '"DejaVu Sans", Verdana, sans-serif',
              '"Liberation Sans", Arial, Helvetica, sans-serif', 'Arimo, Arial, sans-serif',
              '"Nimbus Sans", Helvetica, Arial, sans-serif', 'FreeSans, Helvetica, sans-serif']
TRAIN_SERIF = ['"Noto Serif", Georgia, serif', '"Liberation Serif", "Times New Roman", serif', 'Tinos, serif',
               '"DejaVu Serif", Georgia, serif', '"Nimbus Roman", Times, serif']
TRAIN_MONO = ['"Liberation Mono", Menlo, Consolas, monospace', '"DejaVu Sans Mono", monospace',
              '"Noto Sans Mono", monospace', 'Cousine, monospace', '"Nimbus Mono PS", Courier, monospace']
EVAL_SANS = ['Lato, "Helvetica Neue", Arial, sans-serif', 'Carlito, "Segoe UI", sans-serif',
             'Cantarell, system-ui, sans-serif']
EVAL_SERIF = ['Caladea, Georgia, serif']
EVAL_MONO = ['"Go Mono", SFMono-Regular, Consolas, monospace']

LIGHT = [("#ffffff", "#24292f", "#0969da", "#f6f8fa"), ("#fafafa", "#333333", "#1a0dab", "#eeeeee"),
         ("#fdfdf8", "#202020", "#8b0000", "#f0f0e8"), ("#ffffff", "#404040", "#2e7d32", "#f3f3f3")]
DARK = [("#0d1117", "#c9d1d9", "#58a6ff", "#161b22"), ("#1e1e1e", "#d4d4d4", "#4fc1ff", "#2d2d2d"),
        ("#202124", "#e8eaed", "#8ab4f8", "#303134"), ("#282a36", "#f8f8f2", "#ff79c6", "#44475a")]

# Code that training never reads; the evaluation pages quote it.
HELDOUT_CODE = ["/usr/lib/python3.11/textwrap.py", "/usr/lib/python3.11/fractions.py"]


def code_lines(heldout=False):
    paths = HELDOUT_CODE if heldout else [p for p in sorted(glob.glob("/usr/lib/python3.11/*.py"))
                                          if p not in HELDOUT_CODE][:60]
    out = []
    for p in paths:
        for ln in open(p, errors="ignore").read().splitlines():
            ln = synth.clean_text(ln.rstrip().replace("\t", "    "))
            if ln.strip() and len(ln) <= 90:
                out.append(ln)
    return out


class Content:
    """Prose, words and code for pages, from the training corpus or from held-out texts."""

    def __init__(self, rng, heldout=False, text=synth.HELDOUT_TEXTS[0]):
        self.rng = rng
        self.code = code_lines(heldout)
        if heldout:
            words = " ".join(open(text, errors="ignore").read().split())
            self.words = synth.clean_text(words).split()
            self.source = None
        else:
            self.source = synth.TextSource(rng)
            self.words = None

    def phrase(self, n):
        if self.words is not None:
            i = int(self.rng.integers(0, len(self.words) - n))
            return " ".join(self.words[i:i + n])
        out = []
        while sum(len(w) + 1 for w in out) < n * 6:
            out += self.source.line(int(self.rng.integers(10, 70))).split()
        return " ".join(out[:n])

    def snippet(self, n):
        i = int(self.rng.integers(0, len(self.code) - n))
        lines = self.code[i:i + n]
        indent = min(len(ln) - len(ln.lstrip()) for ln in lines)
        return [ln[indent:] for ln in lines]


def _inline(rng, content, n):
    """A run of n words with links, bold, emphasis and inline code among them."""
    words = content.phrase(n).split()
    out, i = [], 0
    while i < len(words):
        k = int(rng.integers(1, 4))
        part = html.escape(" ".join(words[i:i + k]))
        r = rng.random()
        if r < 0.08:
            part = f'<a href="#">{part}</a>'
        elif r < 0.12:
            part = f"<strong>{part}</strong>"
        elif r < 0.14:
            part = f"<em>{part}</em>"
        elif r < 0.19:
            token = html.escape(content.snippet(1)[0].split()[0][:24] if rng.random() < 0.5 else words[i])
            part = f"<code>{token}</code>" + (html.escape(rng.choice([",", ".", ""])) if rng.random() < 0.3 else "")
        out.append(part)
        i += k
    return " ".join(out)


def doc_html(rng, content, sans, serif, mono, theme, size, sidebar):
    bg, fg, link, codebg = theme
    body_font = sans if rng.random() < 0.8 else serif
    head_font = body_font if rng.random() < 0.7 else sans
    parts = []
    if rng.random() < 0.4:
        items = " ".join(f'<a href="#">{html.escape(content.phrase(int(rng.integers(1, 3))))}</a>'
                         for _ in range(int(rng.integers(2, 6))))
        parts.append(f'<nav class="top">{items}</nav>')
    parts.append(f"<h1>{html.escape(content.phrase(int(rng.integers(2, 7))))}</h1>")
    for _ in range(int(rng.integers(3, 9))):
        r = rng.random()
        if r < 0.5:
            parts.append(f"<p>{_inline(rng, content, int(rng.integers(12, 90)))}</p>")
        elif r < 0.65:
            level = int(rng.integers(2, 4))
            parts.append(f"<h{level}>{html.escape(content.phrase(int(rng.integers(1, 6))))}</h{level}>")
        elif r < 0.8:
            code = "\n".join(html.escape(ln) for ln in content.snippet(int(rng.integers(2, 9))))
            parts.append(f"<pre><code>{code}</code></pre>")
        elif rng.random() < 0.6:
            # bullets are drawn, not text: neither the truth nor the masks hold them
            items = "".join(f"<li>{_inline(rng, content, int(rng.integers(3, 20)))}</li>"
                            for _ in range(int(rng.integers(2, 6))))
            parts.append(f"<ul>{items}</ul>")
        else:
            # numbered items with their numbers as text, so that the numbers are words too
            items = "".join(f"<li>{k + 1}. {_inline(rng, content, int(rng.integers(3, 20)))}</li>"
                            for k in range(int(rng.integers(2, 6))))
            parts.append(f'<ul class="numbered">{items}</ul>')
    main = "\n".join(parts)
    side = ""
    if sidebar:
        links = "".join(f'<li><a href="#">{html.escape(content.phrase(int(rng.integers(1, 4))))}</a></li>'
                        for _ in range(int(rng.integers(4, 14))))
        side = f'<aside><ul>{links}</ul></aside>'
    underline = "underline" if rng.random() < 0.5 else "none"
    weight = int(rng.choice([600, 700]))
    lh = float(rng.uniform(1.35, 1.75))
    css = f"""
body {{ margin: 0; background: {bg}; color: {fg}; font-family: {body_font}; font-size: {size}px;
       line-height: {lh:.2f}; }}
.wrap {{ display: flex; gap: {int(rng.integers(24, 64))}px; padding: {int(rng.integers(12, 48))}px; }}
aside {{ width: {int(rng.integers(150, 240))}px; flex: none; font-size: 0.9em; }}
aside ul {{ list-style: none; padding: 0; margin: 0; }}
ul.numbered {{ list-style: none; }}
main {{ max-width: {int(rng.integers(520, 900))}px; }}
nav.top a {{ margin-right: 1.5em; }}
h1, h2, h3 {{ font-family: {head_font}; font-weight: {weight}; line-height: 1.25; }}
h1 {{ font-size: {rng.uniform(1.6, 2.3):.2f}em; }} h2 {{ font-size: {rng.uniform(1.3, 1.6):.2f}em; }}
h3 {{ font-size: {rng.uniform(1.1, 1.3):.2f}em; }}
a {{ color: {link}; text-decoration: {underline}; }}
code {{ font-family: {mono}; font-size: 0.9em; background: {codebg}; padding: 0.1em 0.3em; border-radius: 4px; }}
pre {{ background: {codebg}; padding: 12px 16px; border-radius: 6px; white-space: pre-wrap; line-height: 1.45; }}
pre code {{ padding: 0; background: none; font-size: 0.95em; }}
"""
    return (f'<!doctype html><html><head><meta charset="utf-8"><style>{css}</style></head>'
            f'<body><div class="wrap">{side}<main>{main}</main></div></body></html>')


def ui_html(rng, content, sans, mono, theme, size, lines):
    """A dialog or a terminal with 1-5 short lines."""
    bg, fg, link, codebg = theme
    if rng.random() < 0.5:
        rows = []
        for i in range(lines):
            words = int(rng.integers(1, 8))
            text = html.escape(content.phrase(words))
            if i == 0 and rng.random() < 0.5:
                rows.append(f"<div><b>{text}</b></div>")
            elif i == lines - 1 and lines > 1 and rng.random() < 0.5:
                rows.append('<div class="buttons">' + "".join(
                    f"<button>{html.escape(content.phrase(1))}</button>" for _ in range(int(rng.integers(1, 4))))
                    + "</div>")
            else:
                rows.append(f"<div>{text}</div>")
        css = f"""body {{ margin: 0; background: {bg}; color: {fg}; font-family: {sans}; font-size: {size}px; }}
.box {{ padding: {int(rng.integers(6, 20))}px; display: inline-block; }}
.box div {{ margin: {int(rng.integers(2, 8))}px 0; }}
button {{ font: inherit; color: inherit; background: {codebg}; border: 1px solid {link};
         border-radius: 4px; padding: 3px 14px; margin-right: 8px; }}"""
        body = f'<div class="box">{"".join(rows)}</div>'
    else:
        rows = []
        for i in range(lines):
            if rng.random() < 0.4:
                cmd = html.escape(content.phrase(int(rng.integers(1, 4))).lower())
                rows.append(f'<span style="color:{link}">user@host</span>:<span style="color:#8a8">~/src</span>$ {cmd}')
            else:
                rows.append(html.escape(content.snippet(1)[0][:int(rng.integers(8, 60))]))
        css = f"""body {{ margin: 0; background: {bg}; color: {fg}; font-family: {mono}; font-size: {size}px; }}
pre {{ margin: 0; padding: {int(rng.integers(4, 14))}px; font: inherit; line-height: {rng.uniform(1.15, 1.5):.2f};
      white-space: pre-wrap; }}"""
        body = "<pre>" + "\n".join(rows) + "</pre>"
    return f'<!doctype html><html><head><meta charset="utf-8"><style>{css}</style></head><body>{body}</body></html>'


def page_job(rng, content, kind, heldout=False):
    """(html, width, height, scale) of one random page of the given kind ("doc" or "ui")."""
    sans = list(EVAL_SANS if heldout else TRAIN_SANS)
    serif = list(EVAL_SERIF if heldout else TRAIN_SERIF)
    mono = list(EVAL_MONO if heldout else TRAIN_MONO)
    pick = lambda xs: xs[int(rng.integers(0, len(xs)))]  # noqa: E731
    dark = rng.random() < 0.35
    theme = pick(DARK if dark else LIGHT)
    scale = 1.0 if rng.random() < 0.7 else float(rng.choice([1.25, 1.5, 2.0]))
    if kind == "doc":
        size = int(rng.integers(12, 18))
        page = doc_html(rng, content, pick(sans), pick(serif), pick(mono), theme, size,
                        sidebar=not heldout and rng.random() < 0.25)
        return page, int(rng.integers(560, 1400)), int(rng.integers(420, 1100)), scale
    size = int(rng.integers(11, 16))
    lines = int(rng.integers(1, 6))
    page = ui_html(rng, content, pick(sans), pick(mono), theme, size, lines)
    return page, int(rng.integers(220, 700)), int(lines * size * 1.9 + 40), scale


def render(jobs, out_dir, processes=1):
    """Renders [(html, width, height, scale, stem)] into out_dir/STEM.png and STEM.json."""
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        runs = []
        for p in range(processes):
            lines = []
            for i, (page, w, h, s, stem) in enumerate(jobs[p::processes]):
                path = os.path.join(tmp, f"{p}-{i}.html")
                with open(path, "w") as f:
                    f.write(page)
                lines.append(json.dumps({"html": path, "width": w, "height": h, "scale": s,
                                         "out": os.path.join(out_dir, stem)}))
            jl = os.path.join(tmp, f"jobs-{p}.jsonl")
            with open(jl, "w") as f:
                f.write("\n".join(lines) + "\n")
            runs.append(subprocess.Popen(["node", os.path.join(HERE, "render_pages.mjs"), jl]))
        if any(r.wait() != 0 for r in runs):
            raise RuntimeError("render_pages.mjs failed")


def make_pool(n_doc=240, n_ui=160, seed=2024, version=3):
    """Renders the training pool once (again when its version is older). Pages are rendered
    beside the pool and moved in one by one, so running trainers keep reading whole files."""
    if pools.is_current(POOL, version):
        return
    rng = np.random.default_rng(seed)
    content = Content(rng)
    jobs = []
    for i in range(n_doc + n_ui):
        kind = "doc" if i < n_doc else "ui"
        page, w, h, s = page_job(rng, content, kind)
        jobs.append((page, w, h, s, f"{kind}-{i:04d}"))
    fresh = POOL + ".new"
    render(jobs, fresh, processes=3)
    pools.move_in(fresh, POOL, version)


def pool_stems():
    return pools.stems(POOL)


def load(stem):
    """(grey uint8 [H, W], lines as `lines_of` gives them) of a rendered page; lines reaching
    below the screenshot are dropped and the picture is cut above them."""
    grey = synth.rgb_to_grey(np.asarray(Image.open(stem + ".png").convert("RGB")))
    page = json.load(open(stem + ".json"))
    lines = lines_of(page["words"], page["scale"])
    H, W = grey.shape
    cut = min([min(w[2] for w in ln) for ln in lines if max(w[4] for w in ln) > H - 1
               or max(w[3] for w in ln) > W - 1] + [H])
    lines = [ln for ln in lines if max(w[4] for w in ln) < cut and max(w[3] for w in ln) <= W - 1]
    return grey[:max(1, int(cut) - 1)], lines


def marker_boxes(stem):
    """Boxes (l, t, r, b) in image pixels where the page draws list bullets (pages rendered
    before they were recorded have none)."""
    page = json.load(open(stem + ".json"))
    s = page["scale"]
    return [(l * s, t * s, r * s, b * s) for l, t, r, b in page.get("markers", [])]


def lines_of(words, scale):
    """Groups words into lines (same block, same baseline, left to right, no wide gap) and marks
    the pieces of one word (text nodes that touch). Each line: list of (text, l, t, r, b, joined)
    in image pixels, `joined` telling whether the piece follows the previous without a space."""
    blocks = {}
    for w in words:
        text, l, t, r, b, block = w[:6]
        glued = w[6] if len(w) > 6 else None
        blocks.setdefault(block, []).append((text, l * scale, t * scale, r * scale, b * scale, glued))
    lines = []
    for block in sorted(blocks):
        rows = []
        for w in sorted(blocks[block], key=lambda w: w[4]):
            h = w[4] - w[2]
            if rows and abs(w[4] - rows[-1][-1][4]) < 0.35 * h:
                rows[-1].append(w)
            else:
                rows.append([w])
        for row in rows:
            row.sort(key=lambda w: w[1])
            cur = []
            for text, l, t, r, b, glued in row:
                h = b - t
                if cur and (l < cur[-1][3] - 1 or l - cur[-1][3] > 1.2 * h):
                    lines.append(cur)
                    cur = []
                # pages rendered before the flag was read: pieces that touch are one word
                joined = bool(cur) and (bool(glued) if glued is not None else l - cur[-1][3] < 0.12 * h)
                cur.append((text, l, t, r, b, joined))
            lines.append(cur)
    return lines


def word_boxes(line):
    """Word boxes of a line with the pieces of one word merged: [(text, l, t, r, b)]."""
    out = []
    for text, l, t, r, b, joined in line:
        if joined and out:
            pt, pl, ptop, pr, pb = out[-1]
            out[-1] = (pt + text, pl, min(ptop, t), max(pr, r), max(pb, b))
        else:
            out.append((text, l, t, r, b))
    return out


def line_text(line):
    return " ".join(w[0] for w in word_boxes(line))
