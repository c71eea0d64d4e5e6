"""A Python model of the simple engine's pipeline, for measuring the models before and beside
the C++ engine: adapter (upscale, grey), detection (pad, squash, threshold, contours, rotated
rectangles), layout (line chaining, white-space separators, reading order) and recognition
(polygon cut, scaling, width groups, CTC decoding)."""
import heapq
import math

import cv2
import numpy as np
import torch
from PIL import Image

import synth


def trunc(v):
    if v != v:
        return 0
    return int(max(-2**31, min(2**31 - 1, math.trunc(v))))


def rnd(v):
    return trunc(math.floor(v + 0.5) if v >= 0 else math.ceil(v - 0.5))


def ceil(v):
    return trunc(math.ceil(v)) if v == v else 0


# ---------------------------------------------------------------------------------------------
# Adapter


def load_grey(path_or_img):
    img = Image.open(path_or_img) if isinstance(path_or_img, str) else path_or_img
    img = img.convert("RGB")
    if img.width < synth.UPSCALE_BELOW or img.height < synth.UPSCALE_BELOW:
        img = img.resize((img.width * 2, img.height * 2), Image.LANCZOS)
    return synth.rgb_to_grey(np.asarray(img))


# ---------------------------------------------------------------------------------------------
# Detection


class Word:
    def __init__(self, rect):
        (cx, cy), (w, h), ang = rect
        self.corners = cv2.boxPoints(((cx, cy), (w, h), ang)).astype(np.float64)
        self.cx, self.cy = cx, cy
        xs, ys = self.corners[:, 0], self.corners[:, 1]
        self.left, self.right, self.top, self.bottom = xs.min(), xs.max(), ys.min(), ys.max()
        # extent along the more vertical side
        e1 = self.corners[1] - self.corners[0]
        e2 = self.corners[2] - self.corners[1]
        self.height = np.hypot(*e1) if abs(e1[1]) >= abs(e2[1]) else np.hypot(*e2)
        order = sorted(range(4), key=lambda i: self.corners[i][0])
        c = [self.corners[i] for i in order]
        self.left_edge = (c[0], c[1])
        self.right_edge = (c[2], c[3])


def detect(det_model, page):
    """page: float tensor [H, W] -> list of Word."""
    H, W = page.shape
    hin, win = synth.DET_H, synth.DET_W
    ph, pw = max(0, hin - H), max(0, win - W)
    x, _, _ = synth.detector_input(page)
    with torch.no_grad():
        prob = det_model(x[None, None])[0, 0]
    prob = prob[:hin - ph, :win - pw]
    if prob.shape != (H, W):
        prob = synth.bilinear(prob, H, W)
    mask = (prob.numpy() > 0.2).astype(np.uint8)
    contours, _ = cv2.findContours(mask, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE)
    contours = sorted(contours, key=lambda c: (c[0, 0, 1], c[0, 0, 0]))
    words = []
    for c in contours:
        poly = cv2.approxPolyDP(c.astype(np.float32), 2.0, True)
        (cx, cy), (w, h), ang = cv2.minAreaRect(poly)
        w, h = w + 6.0, h + 6.0
        if w * h >= 100.0:
            words.append(Word(((cx, cy), (w, h), ang)))
    return words, prob


# ---------------------------------------------------------------------------------------------
# Layout


def _cross(a, b):
    return a[0] * b[1] - a[1] * b[0]


def segments_cross(p, p2, q, q2):
    d = (p2[0] - p[0], p2[1] - p[1])
    e = (q2[0] - q[0], q2[1] - q[1])
    c = _cross(d, e)
    if c == 0:
        return False
    qp = (q[0] - p[0], q[1] - p[1])
    t = _cross(qp, e) / c
    u = _cross(qp, d) / c
    return 0 <= t <= 1 and 0 <= u <= 1


def _vspan(edge):
    return min(edge[0][1], edge[1][1]), max(edge[0][1], edge[1][1])


def group_into_lines(words, seps):
    remaining = sorted(words, key=lambda w: trunc(w.left))
    lines = []
    while remaining:
        line = [remaining.pop(0)]
        while True:
            last = line[-1]
            R = last.right_edge
            rmid = (R[0][0] + R[1][0]) / 2
            r0, r1 = _vspan(R)
            best = None
            for i, w in enumerate(remaining):
                if not w.cx > last.cx:
                    continue
                L = w.left_edge
                if (L[0][0] + L[1][0]) / 2 - rmid < -5:
                    continue
                l0, l1 = _vspan(L)
                if max(0.0, min(r1, l1) - max(r0, l0)) < 5:
                    continue
                if seps and any(segments_cross((last.cx, last.cy), (w.cx, w.cy), a, b) for a, b in seps):
                    continue
                if best is None or trunc(w.cx) < trunc(remaining[best].cx):
                    best = i
            if best is None:
                break
            line.append(remaining.pop(best))
        lines.append(line)
    return lines


def _score(r):
    w, h = r[2] - r[0], r[3] - r[1]
    with np.errstate(all="ignore"):
        aspect = abs(math.log2(h / w)) if w > 0 and h > 0 else float("nan")
    weight = 0.5 if aspect < 3.0 else (1.5 if aspect < 5.0 else aspect)
    v = weight * (w * h)
    return math.sqrt(v) if v >= 0 else float("nan")


def _intersects(a, b):
    return min(a[2], b[2]) - max(a[0], b[0]) > 0 and min(a[3], b[3]) - max(a[1], b[1]) > 0


def max_empty_rects(obstacles, boundary, min_w, min_h):
    obstacles = sorted(obstacles, key=lambda r: (int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2)))
    heap, n = [], 0
    if boundary[0] < boundary[2] and boundary[1] < boundary[3]:
        heapq.heappush(heap, (-_score(boundary), n, boundary, obstacles))
    while heap:
        _, _, b, obs = heapq.heappop(heap)
        if not obs:
            yield b
            continue
        p = obs[len(obs) // 2]
        for sub in ((b[0], b[1], b[2], p[1]), (b[0], b[1], p[0], b[3]),
                    (b[0], p[3], b[2], b[3]), (p[2], b[1], b[2], b[3])):
            if max(0, sub[2] - sub[0]) < min_w or max(0, sub[3] - sub[1]) < min_h:
                continue
            if sub[0] >= sub[2] or sub[1] >= sub[3]:
                continue
            n += 1
            heapq.heappush(heap, (-_score(sub), n, sub, [o for o in obs if _intersects(o, sub)]))


def _overlap_ratio(a, b):
    iw, ih = min(a[2], b[2]) - max(a[0], b[0]), min(a[3], b[3]) - max(a[1], b[1])
    inter = iw * ih if iw > 0 and ih > 0 else 0
    enc = (max(a[2], b[2]) - min(a[0], b[0])) * (max(a[3], b[3]) - min(a[1], b[1]))
    return inter / enc if enc else 0.0


def find_block_separators(words, page):
    lines = group_into_lines(words, [])
    gaps = sorted(rnd(max(0.0, b.left - a.right)) for ln in lines for a, b in zip(ln, ln[1:]))
    min_w = gaps[len(gaps) // 2] * 3 if gaps else 30
    min_h = max(0, rnd(words[len(words) // 2].height)) * 3
    obstacles = [(trunc(w.left), trunc(w.top), ceil(w.right), ceil(w.bottom)) for w in words]
    out = []
    for r in max_empty_rects(obstacles, page, min_w, min_h):
        if any(_overlap_ratio(r, e) >= 0.5 for e in out):
            continue
        out.append(r)
        if len(out) == 80:
            break
    return out


def find_text_lines(words):
    if not words:
        return []
    page = (trunc(min(w.left for w in words)), trunc(min(w.top for w in words)),
            ceil(max(w.right for w in words)), ceil(max(w.bottom for w in words)))
    seps = find_block_separators(words, page)
    vert = [((float(int((l + r) / 2)), float(t)), (float(int((l + r) / 2)), float(b))) for l, t, r, b in seps]
    horiz = [((float(l), float(int((t + b) / 2))), (float(r), float(int((t + b) / 2)))) for l, t, r, b in seps]
    lines = group_into_lines(words, vert)

    def cy(w):
        return (w.top + w.bottom) * 0.5

    lines.sort(key=lambda ln: trunc((cy(ln[0]) + cy(ln[-1])) * 0.5))

    def span(ln):
        a, b = ln[0].left, ln[-1].right
        return min(a, b), max(a, b)

    def mid(ln):
        return ((ln[0].left + ln[-1].right) / 2, (cy(ln[0]) + cy(ln[-1])) / 2)

    out = []
    remaining = list(lines)
    while remaining:
        cur = remaining.pop(0)
        para = [cur]
        i = 0
        while i < len(remaining):
            ln = remaining[i]
            a, b = span(cur), span(ln)
            if min(a[1], b[1]) - max(a[0], b[0]) > 0 and not any(
                    segments_cross(mid(cur), mid(ln), p, q) for p, q in horiz):
                para.append(remaining.pop(i))
                cur = ln
            else:
                i += 1
        out += para
    return out


# ---------------------------------------------------------------------------------------------
# Recognition


def _top(edge):
    a, b = edge
    return a if a[1] <= b[1] else b


def _bottom(edge):
    a, b = edge
    return b if b[1] >= a[1] else a


def line_polygon(words):
    pts = []
    for w in words:
        pts += [_top(w.left_edge), _top(w.right_edge)]
    for w in reversed(words):
        pts += [_bottom(w.right_edge), _bottom(w.left_edge)]
    return np.array([[trunc(p[0]), trunc(p[1])] for p in pts], np.int32)


def prepare_text_line(page, poly, width, height):
    H, W = page.shape
    x0, y0 = poly[:, 0].min(), poly[:, 1].min()
    x1, y1 = poly[:, 0].max(), poly[:, 1].max()
    cw, ch = x1 - x0, y1 - y0
    canvas = np.full((ch, cw), -0.5, np.float32)
    mask = np.zeros((ch, cw), np.uint8)
    cv2.fillPoly(mask, [poly - np.array([x0, y0], np.int32)], 1)
    ys, xs = np.nonzero(mask)
    gx, gy = xs + x0, ys + y0
    ok = (gx >= 0) & (gx < W) & (gy >= 0) & (gy < H)
    pg = page.numpy() if isinstance(page, torch.Tensor) else page
    canvas[ys[ok], xs[ok]] = pg[gy[ok], gx[ok]]
    return synth.bilinear(torch.from_numpy(canvas), height, max(1, width))


def turn(points, tilt, centre):
    """points [N, 2] turned by tilt (radians, positive turning right-running text downward on
    a y-down page) about centre."""
    c, s = math.cos(tilt), math.sin(tilt)
    d = np.asarray(points, np.float64) - centre
    return np.stack([d[:, 0] * c - d[:, 1] * s, d[:, 0] * s + d[:, 1] * c], 1) + centre


def level_polygon(poly, tilt):
    """(polygon the line's words form turned level, the centre it is turned about): the frame a
    line tilted by `tilt` is cut in, its box's centre fixed."""
    centre = (poly.min(0) + poly.max(0)) / 2.0
    level = turn(poly, -tilt, centre)
    return np.array([[trunc(x), trunc(y)] for x, y in level], np.int32), centre


def prepare_level_line(page, level, tilt, centre, width, height):
    """A tilted line cut level: each pixel of the level polygon read (bilinear) from where it lies
    on the page turned back, -0.5 outside the page and the polygon, then resized as a line is."""
    x0, y0 = level[:, 0].min(), level[:, 1].min()
    x1, y1 = level[:, 0].max(), level[:, 1].max()
    cw, ch = x1 - x0, y1 - y0
    gy, gx = np.mgrid[y0:y1, x0:x1]
    q = turn(np.stack([gx.ravel(), gy.ravel()], 1), tilt, centre).astype(np.float32)
    pg = page.numpy() if isinstance(page, torch.Tensor) else page
    canvas = cv2.remap(np.ascontiguousarray(pg, np.float32), q[:, 0].reshape(ch, cw), q[:, 1].reshape(ch, cw),
                       cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT, borderValue=-0.5)
    mask = np.zeros((ch, cw), np.uint8)
    cv2.fillPoly(mask, [level - np.array([x0, y0], np.int32)], 1)
    canvas[mask == 0] = -0.5
    return synth.bilinear(torch.from_numpy(canvas), height, max(1, width))


def greedy(logp):
    best = logp.argmax(1).tolist()
    out, prev = [], 0
    for c in best:
        if c != 0 and c != prev:
            out.append(synth.ALPHABET[c - 1])
        prev = c
    return "".join(out)


def recognize(rec_model, page, lines, height=synth.REC_HEIGHT):
    groups = {}
    for k, ln in enumerate(lines):
        l, t = min(w.left for w in ln), min(w.top for w in ln)
        r, b = max(w.right for w in ln), max(w.bottom for w in ln)
        pw, ph = ceil(r) - trunc(l), ceil(b) - trunc(t)
        width = synth.rec_width(pw, ph, height)
        g = (width + 49) // 50 * 50
        groups.setdefault(g, []).append((k, line_polygon(ln), width))
    texts = [None] * len(lines)
    for g, items in groups.items():
        for i in range(0, len(items), 20):
            chunk = items[i:i + 20]
            x = torch.full((len(chunk), 1, height, g), -0.5)
            for j, (k, poly, width) in enumerate(chunk):
                if width > 0:
                    x[j, 0, :, :width] = prepare_text_line(page, poly, width, height)
            with torch.no_grad():
                out = rec_model(x)
            for j, (k, poly, width) in enumerate(chunk):
                t = greedy(out[:, j])
                texts[k] = t if t else None
    return texts


def ocr(det_model, rec_model, image):
    grey = load_grey(image)
    page = synth.to_tensor(grey)
    words, _ = detect(det_model, page)
    lines = find_text_lines(words)
    texts = recognize(rec_model, page, lines)
    return "\n".join(t for t in texts if t is not None)
