// Lays out HTML pages in Debian's chromium (headless, through playwright-core from ui/) and
// writes a screenshot and the position of every word as the page itself reports it.
//
//   node tools/train/render_pages.mjs JOBS.jsonl
//
// Each line of JOBS.jsonl is {"html": FILE, "width": W, "height": H, "scale": S, "out": STEM};
// STEM.png is the screenshot (W x H CSS pixels at device scale S) and STEM.json holds the scale
// and the words as [text, left, cap top, right, descender bottom, block, joined] in CSS pixels
// (joined: the word goes on from the previous text node without a space): left and right from the
// word's own client rectangle, the vertical extent from its font's metrics measured on a canvas;
// "markers" holds the boxes where list bullets are drawn.
import { createRequire } from "node:module";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "..", "ui", "package.json"));
const { chromium } = require("playwright-core");

function readWords() {
  const canvas = document.createElement("canvas").getContext("2d");
  const metrics = new Map();
  const fontOf = (el) => {
    const f = getComputedStyle(el).font;
    if (!metrics.has(f)) {
      canvas.font = f;
      const caps = canvas.measureText("HdlkbfhtE");
      const desc = canvas.measureText("gjpqy");
      metrics.set(f, [caps.fontBoundingBoxAscent, caps.actualBoundingBoxAscent, desc.actualBoundingBoxDescent]);
    }
    return metrics.get(f);
  };
  const blocks = new Map();
  const blockOf = (el) => {
    while (el && getComputedStyle(el).display.startsWith("inline")) el = el.parentElement;
    if (!blocks.has(el)) blocks.set(el, blocks.size);
    return blocks.get(el);
  };
  const out = [];
  const range = document.createRange();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let lastBlock = -1, endsInSpace = true;
  for (let node; (node = walker.nextNode());) {
    const el = node.parentElement;
    const [fontAscent, capAscent, descent] = fontOf(el);
    const block = blockOf(el);
    if (block !== lastBlock) endsInSpace = true;
    for (const m of node.data.matchAll(/\S+/g)) {
      // a word broken across lines (after a hyphen) is one piece per line
      for (let from = 0; from < m[0].length;) {
        let to = from + 1;
        for (; to <= m[0].length; ++to) {
          range.setStart(node, m.index + from);
          range.setEnd(node, m.index + to);
          if (range.getClientRects().length > 1) break;
        }
        const end = Math.max(to - 1, from + 1);
        range.setStart(node, m.index + from);
        range.setEnd(node, m.index + end);
        const rects = range.getClientRects();
        if (rects.length === 1 && rects[0].width > 0) {
          const r = rects[0];
          const base = r.top + fontAscent;
          // a piece that continues the previous text node's word (inline code and a comma after it)
          const joined = from === 0 && m.index === 0 && !endsInSpace ? 1 : 0;
          out.push([m[0].slice(from, end), r.left, base - capAscent, r.right, base + descent, block, joined]);
        }
        from = end;
      }
    }
    if (node.data.length) endsInSpace = /\s$/.test(node.data);
    lastBlock = block;
  }
  return out;
}

// The stretches where list markers (bullets, drawn by the browser, not text) are painted: from
// the list's left edge to the item's, over the item's height, as [left, top, right, bottom].
function readMarkers() {
  const out = [];
  for (const li of document.querySelectorAll("li")) {
    if (getComputedStyle(li).listStyleType === "none") continue;
    const list = li.parentElement.getBoundingClientRect(), item = li.getBoundingClientRect();
    if (item.left > list.left) out.push([list.left, item.top, item.left, item.bottom]);
  }
  return out;
}

const jobs = readFileSync(process.argv[2], "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--font-render-hinting=medium", "--disable-gpu"],
});
try {
  const contexts = new Map();  // one per device scale; the viewport is set per page
  for (const job of jobs) {
    if (!contexts.has(job.scale)) contexts.set(job.scale, await browser.newContext({ deviceScaleFactor: job.scale }));
    const page = await contexts.get(job.scale).newPage();
    await page.setViewportSize({ width: job.width, height: job.height });
    await page.goto("file://" + path.resolve(job.html));
    await page.evaluate(() => document.fonts.ready);
    const words = await page.evaluate(readWords);
    const markers = await page.evaluate(readMarkers);
    await page.screenshot({ path: job.out + ".png" });
    writeFileSync(job.out + ".json", JSON.stringify({ scale: job.scale, words, markers }));
    await page.close();
  }
} finally {
  await browser.close();
}
