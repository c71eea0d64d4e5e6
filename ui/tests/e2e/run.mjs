// Browser end-to-end tests of the built page against a fake native side, in Debian's chromium.

import { chromium } from "playwright-core";
import { mkdir, readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { FakeNative, PIXEL_PNG_BASE64 } from "./fakeNative.mjs";
import { serveDist } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = join(here, "..", "..");
const resultsDir = join(uiDir, "test-results");
// The check of what a person would see cut or pushed out of the window, shared with the
// real-window tests.
const LAYOUT_PROBLEMS = await readFile(join(here, "layoutProblems.js"), "utf8");
const CLEAR_HISTORY_LOOK = await readFile(join(here, "clearHistoryLook.js"), "utf8");
const TAB_VALUES = { Extractor: "extractor", "Batch Extractor": "batch", Converter: "converter", Translation: "translation", Settings: "settings", History: "history" };
const tabValue = (caption) => TAB_VALUES[caption.trim()];
const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) glyphtide";
const ANDROID_UA = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Mobile glyphtide";
const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko) glyphtide";

const DEFAULT_KEYS = [
  "convertOutputFormat",
  "disableHistory",
  "expectSingleChar",
  "ocrEngine",
  "saasBaseUrl",
  "saasDefaultProvider",
  "saasEnabled",
  "saasRequestTimeoutMs",
];

function assert(cond, message) {
  if (!cond) throw new Error(message);
}
function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${message}: expected ${e}, got ${a}`);
}
async function waitFor(fn, message, timeout = 120000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${message} (last: ${last})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

let browser;
let server;
const sessions = [];

async function openApp(fake, { userAgent = LINUX_UA, viewport = { width: 1280, height: 800 }, colorScheme = "dark" } = {}) {
  const context = await browser.newContext({ userAgent, viewport, colorScheme });
  // Waits for a condition: generous for a loaded machine.
  context.setDefaultTimeout(120000);
  sessions.push(context);
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url.replace(/\/$/, "") });
  await fake.install(context);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(server.url);
  return { context, page };
}

/** Start-up has finished once every probe has answered and the diagnostics ran. */
async function started(fake, page) {
  await waitFor(() => fake.callsOf("get_cli_diagnostics").length >= 1, "start-up to finish");
  await page.waitForSelector("text=Translation");
}

async function chooseFile(fake, page, path) {
  fake.answer("plugin:dialog|open", path);
  await page.getByRole("button", { name: /Drop your files here/ }).click();
  await page.waitForSelector(".image-preview img, .image-preview .placeholder-container");
}

async function selectEngine(page, label) {
  await page.getByRole("button", { name: "OCR Engine" }).click();
  await page.getByRole("option", { name: label }).click();
}

/** Waits until the transitions under `locator` have run their course. */
const settled = (locator) => locator.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));

/** "Clear History": a muted bordered button that turns red under the pointer. */
async function checkClearHistory(page, what) {
  const look = () => page.evaluate(`(${CLEAR_HISTORY_LOOK})()`);
  const BORDER = "1px solid rgb(39, 39, 42)";
  assertEqual(await look(), ["rgb(161, 161, 170)", "rgba(0, 0, 0, 0)", BORDER, "6px", "13.6px"], `Clear History, ${what}`);
  const button = page.locator("[data-tab=history] button", { hasText: "Clear History" });
  await button.hover();
  await settled(button);
  const RED = "rgb(239, 68, 68)";
  assertEqual(await look(), [RED, "rgba(239, 68, 68, 0.1)", `1px solid ${RED}`, "6px", "13.6px"], `Clear History under the pointer, ${what}`);
  await page.mouse.move(0, 0);
  await settled(button);
}

/**
 * A row of the engine comparison under the pointer is tinted only when the desktop is dark,
 * and its pinned first cell still hides what scrolls under it.
 */
async function checkComparisonHover(page, colorScheme) {
  const row = page.locator("[data-tab=settings] [data-sticky=true] tbody tr:not([data-selected]):not([data-disabled])").first();
  const paint = () => row.evaluate((tr) => [...tr.cells].map((td) => `${getComputedStyle(td).backgroundColor} ${getComputedStyle(td).backgroundImage}`));
  await row.scrollIntoViewIfNeeded();
  await settled(row);
  const resting = await paint();
  await row.hover();
  await settled(row);
  const hovered = await paint();
  if (colorScheme === "dark") assert(hovered.every((p, i) => p !== resting[i]), `a row under the pointer tinted, dark: ${hovered} vs ${resting}`);
  else assertEqual(hovered, resting, "a row under the pointer, light");
  assertEqual(await page.evaluate(`(${LAYOUT_PROBLEMS})()`), [], `Settings with a comparison row under the pointer, ${colorScheme}`);
  await page.mouse.move(0, 0);
  await settled(row);
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("the splash shows on the first load of a session only", async () => {
  const fake = new FakeNative();
  const context = await browser.newContext({ userAgent: LINUX_UA });
  sessions.push(context);
  await fake.install(context);
  const page = await context.newPage();
  // Hold the main script back so the splash can be seen before the application mounts.
  let release;
  const held = new Promise((r) => (release = r));
  await page.route(/\/assets\/index-[^/]+\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(server.url, { waitUntil: "commit" });
  await page.waitForSelector("#splash .splash-title", { state: "visible" });
  assert(!(await page.evaluate(() => document.documentElement.classList.contains("no-splash"))), "splash not hidden on first load");
  assertEqual(await page.locator(".splash-tagline").textContent(), "Instant OCR. Local. Private.", "tagline");
  release();
  await page.waitForSelector("#root main.container");
  assertEqual(await page.locator("#splash").count(), 0, "splash removed after mount");
  assertEqual(await page.evaluate(() => sessionStorage.getItem("glyphtideLoadedOnce")), "1", "session item");
  await page.unroute(/\/assets\/index-[^/]+\.js$/);

  await page.reload();
  assert(await page.evaluate(() => document.documentElement.classList.contains("no-splash")), "reload hides splash");

  // A new session (another context) starts without the item and shows the splash again.
  const fresh = await browser.newContext({ userAgent: LINUX_UA });
  sessions.push(fresh);
  await fake.install(fresh);
  const other = await fresh.newPage();
  await other.goto(server.url);
  assert(!(await other.evaluate(() => document.documentElement.classList.contains("no-splash"))), "new session shows splash");
});

test("a first start stores exactly the default keys, and the tabs follow the tools found", async () => {
  const fake = new FakeNative();
  const { page } = await openApp(fake);
  await started(fake, page);
  await waitFor(() => Object.keys(fake.settings()).length >= DEFAULT_KEYS.length, "default settings");
  await page.waitForTimeout(200);
  const stored = fake.settings();
  assertEqual(Object.keys(stored).sort(), DEFAULT_KEYS, "stored keys");
  assertEqual(stored.ocrEngine, "paddleocr", "default engine on Linux");
  assertEqual(stored.saasRequestTimeoutMs, "120000", "time-out");
  assertEqual(stored.saasDefaultProvider, "mistral-ocr", "provider");
  assertEqual(stored.expectSingleChar, "false", "flag text");
  const tabs = await page.locator("[role=radiogroup] label").allTextContents();
  assertEqual(tabs, ["Extractor", "Batch Extractor", "Converter", "Translation", "Settings", "History"], "tabs");
  const engines = fake.callsOf("plugin:sql|load").map((a) => a.db);
  assertEqual(engines, [fake.mainDb()], "one opening of the database");
  assert(await page.evaluate(() => document.body.classList.contains("platform-linux")), "body class platform-linux");
  assertEqual(page.errors, [], "page errors");
});

test("a setting survives a reload in database mode", async () => {
  const fake = new FakeNative();
  const { page } = await openApp(fake);
  await started(fake, page);
  await selectEngine(page, /Standard OCR/);
  await waitFor(() => fake.settings().ocrEngine === "tesseract", "engine stored");
  await page.reload();
  await started(fake, page);
  await page.waitForTimeout(200);
  assertEqual(fake.settings().ocrEngine, "tesseract", "stored engine after reload");
  assert((await page.getByRole("button", { name: "OCR Engine" }).textContent()).includes("Standard OCR"), "engine shown after reload");
});

test("a setting survives a reload in local-storage mode", async () => {
  const fake = new FakeNative();
  fake.failSqlLoad = true;
  const { page } = await openApp(fake);
  await started(fake, page);
  await page.evaluate(() => localStorage.setItem("unrelated", "x"));
  await selectEngine(page, /Simple OCR/);
  await waitFor(() => page.evaluate(() => localStorage.getItem("vzk_setting:ocrEngine") === "zeln"), "engine in local storage");
  await page.reload();
  await started(fake, page);
  await page.waitForTimeout(200);
  assertEqual(await page.evaluate(() => localStorage.getItem("vzk_setting:ocrEngine")), "zeln", "kept after reload");
  assert((await page.getByRole("button", { name: "OCR Engine" }).textContent()).includes("Simple OCR"), "engine shown after reload");
  assert(await page.getByText("Expecting single character").isVisible(), "zeln options shown");

  // One key press on the visible control toggles once; the label toggles through the native box.
  const control = page.locator("button[data-checked], .left-panel input[type=checkbox] + button").first();
  const stored = () => page.evaluate(() => localStorage.getItem("vzk_setting:expectSingleChar"));
  await control.focus();
  await page.keyboard.press("Space");
  await waitFor(async () => (await stored()) === "true", "Space toggles on");
  await page.keyboard.press("Enter");
  await waitFor(async () => (await stored()) === "false", "Enter toggles off");
  await page.getByText("Expecting single character").click();
  await waitFor(async () => (await stored()) === "true", "label toggles on");
  await page.waitForTimeout(100);
  assertEqual(await stored(), "true", "no second toggle");
});

test("a drop-down's search box: typing filters, the arrows walk and scroll the list, Enter chooses, Escape and the first click outside close", async () => {
  const fake = new FakeNative();
  const formats = ["asciidoc", "beamer", "commonmark", "context", "docbook", "docx", "epub", "fb2", "gfm", "haddock", "html", "icml", "ipynb", "jats", "jira", "json", "latex", "man", "markdown", "mediawiki", "ms", "muse", "odt", "opml", "org", "plain", "pptx", "rst", "rtf", "texinfo", "textile", "typst", "zimwiki"];
  fake.answer("get_pandoc_formats", formats);
  const { page } = await openApp(fake, { viewport: { width: 800, height: 600 } });
  await started(fake, page);
  await page.locator("nav label").getByText("Converter", { exact: true }).click();
  const trigger = page.getByRole("button", { name: "Output Format" });
  const search = page.getByPlaceholder("Search...");
  const expanded = () => trigger.getAttribute("aria-expanded");
  const open = async () => {
    await trigger.click();
    await search.click();
  };

  await open();
  await page.keyboard.type("t");
  // The selected format first, then the others with a t in their order.
  const shown = ["html", ...formats.filter((f) => f.includes("t") && f !== "html")];
  const options = () => page.locator("[role=option]").evaluateAll((els) => els.map((e) => e.dataset.key).join());
  await waitFor(async () => (await options()) === shown.join(), "the options with a t");
  // From the selected option to the last but one, far below the popup's lower edge.
  const target = shown[shown.length - 2];
  for (let i = 0; i < shown.length - 2; i++) await page.keyboard.press("ArrowDown");
  const highlighted = page.locator("[role=option][data-highlighted]");
  await waitFor(async () => (await highlighted.getAttribute("data-key")) === target, "the arrows walk the filtered options");
  assert(await search.evaluate((el) => el === document.activeElement), "the search box keeps the focus");
  const rows = () => highlighted.evaluate((el) => [el.getBoundingClientRect(), el.closest("[role=listbox]").parentElement.getBoundingClientRect()].map((r) => [r.top, r.bottom]));
  await waitFor(async () => {
    const [row, list] = await rows();
    if (row[0] >= list[0] && row[1] <= list[1] + 1) return true;
    throw new Error(`${row} in ${list}`);
  }, "the highlighted option scrolled into the list");
  await page.keyboard.press("Enter");
  await waitFor(async () => (await expanded()) === "false", "Enter closes the list");
  assert((await trigger.textContent()).includes(target.toUpperCase()), "Enter chose the highlighted format");

  await open();
  await page.keyboard.press("Escape");
  await waitFor(async () => (await expanded()) === "false", "Escape closes the list");
  await open();
  await page.mouse.click(5, 590);
  await waitFor(async () => (await expanded()) === "false", "the first click outside closes the list");
});

test("the engine list stays open and in place while the start-up probes answer", async () => {
  const fake = new FakeNative();
  let release;
  const landed = new Promise((r) => (release = r));
  const held = (value) => async () => {
    await landed;
    return value;
  };
  fake.answer("get_default_paths", held({ tesseract: null, pandoc: null, argos: null, explorer: null }));
  fake.answer("is_native_ocr_available", held(false));
  const { page } = await openApp(fake);
  const trigger = page.getByRole("button", { name: "OCR Engine" });
  await trigger.click();
  const zeln = page.locator("[role=option][data-key=zeln]");
  await zeln.hover();
  await waitFor(async () => (await zeln.getAttribute("data-highlighted")) !== null, "the option under the pointer highlighted");
  const keys = () => page.locator("[role=option]").evaluateAll((els) => els.map((e) => e.dataset.key));
  assertEqual(await keys(), ["paddleocr", "zeln", "tesseract", "native"], "the options before the probes answer");
  const before = await page.locator("[role=option]").elementHandles();
  release();
  await waitFor(async () => (await keys()).join() === "paddleocr,zeln", "the options once the probes answered");
  await waitFor(() => fake.callsOf("get_cli_diagnostics").length >= 1, "start-up to finish");
  assertEqual(await trigger.getAttribute("aria-expanded"), "true", "the list still open");
  assertEqual(await Promise.all(before.slice(0, 2).map((h) => h.evaluate((el) => el.isConnected))), [true, true], "the kept options are the same elements");
  assert((await zeln.getAttribute("data-highlighted")) !== null, "the option under the pointer still highlighted");
  await before[1].click();
  await waitFor(async () => (await trigger.textContent()).includes("Simple OCR"), "the click chose the option");
});

test("three presses of Extract Text while the models load: one run, one history row", async () => {
  const fake = new FakeNative();
  let loaded;
  const loading = new Promise((r) => (loaded = r));
  fake.answer("initialize_ocr", () => loading);
  const { page } = await openApp(fake);
  await started(fake, page);
  await chooseFile(fake, page, "/home/user/Pictures/scan.png");
  await page.waitForSelector("text=Initializing models...");
  const button = page.locator(".left-panel button.button").filter({ hasText: /^(Extract Text|Processing\.\.\.)$/ });
  // Pressed where a person's pointer is, also once the button no longer takes clicks.
  const box = await button.boundingBox();
  for (let i = 0; i < 3; i++) await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  assertEqual(await button.textContent(), "Processing...", "the button while the models load");
  assert(await button.isDisabled(), "the button is disabled while the run waits");
  assertEqual(fake.callsOf("ocr_image").length, 0, "no recognition before the models are loaded");
  loaded(null);
  await page.waitForSelector(".right-panel pre.result-text");
  const rows = () => fake.query(fake.mainDb(), "SELECT * FROM ocr_records");
  await waitFor(async () => rows().length > 0 && (await button.textContent()) === "Extract Text", "the run to end and its row");
  assertEqual(fake.callsOf("ocr_image").length, 1, "recognitions");
  assertEqual(rows().length, 1, "history rows");
  assertEqual(await page.locator(".right-panel pre.result-text").textContent(), "Hello", "the text shown");
});

test("choose, extract, cards and Copy All", async () => {
  const fake = new FakeNative();
  fake.answer("ocr_image", JSON.stringify([
    { text: "Hello <b>world</b>", confidence: 0.97 },
    { text: "   ", confidence: 0.9 },
    { text: "Second line", confidence: 0.5 },
  ]));
  const { page } = await openApp(fake);
  await started(fake, page);
  await chooseFile(fake, page, "/home/user/Pictures/scan.png");
  assertEqual(await page.locator(".image-preview img").getAttribute("alt"), "scan.png", "preview alt");
  await page.locator(".left-panel").getByRole("button", { name: "Extract Text" }).click();
  await page.waitForSelector(".result-card");
  const cards = await page.locator(".result-card .card-text").allTextContents();
  assertEqual(cards, ["Hello <b>world</b>", "Second line"], "cards, text bound as text");
  assertEqual(await page.locator(".result-card b").count(), 0, "no markup from recognised text");
  assertEqual(await page.locator(".confidence").allTextContents(), ["Confidence: 97.0%", "Confidence: 50.0%"], "confidences");
  const call = fake.callsOf("ocr_image")[0];
  assertEqual(call, { path: "/home/user/Pictures/scan.png", engine: "paddleocr", tesseractPath: "/usr/bin/tesseract", saasOptions: null }, "ocr_image arguments");
  await page.getByRole("button", { name: "Copy All" }).click();
  await page.waitForSelector("text=Copied!");
  assertEqual(await page.evaluate(() => navigator.clipboard.readText()), "Hello <b>world</b>\nSecond line", "clipboard");
  await waitFor(() => fake.query(fake.mainDb(), "SELECT * FROM ocr_records").length === 1, "history row");
  const row = fake.query(fake.mainDb(), "SELECT * FROM ocr_records")[0];
  assertEqual(row.ocr_result, "Hello <b>world</b>\n   \nSecond line", "stored text");
  assertEqual(row.engine_used, "paddleocr", "stored engine");
  assertEqual(row.image_path, "/home/user/Pictures/scan.png", "stored path");
  // At the window's default and smallest size, with the desktop dark and light: every tab is
  // checked for what is cut or pushed out of the window, History's Clear History button and the
  // comparison rows for their look; the shots are kept for review.
  await page.setViewportSize({ width: 800, height: 600 });
  await mkdir(resultsDir, { recursive: true });
  const tabs = await page.locator("nav label").allTextContents();
  assert(tabs.length >= 4, `tabs shown: ${tabs}`);
  for (const colorScheme of ["dark", "light"]) {
    await page.emulateMedia({ colorScheme });
    for (const tab of tabs) {
      await page.locator("nav label").getByText(tab, { exact: true }).click();
      await waitFor(() => page.evaluate((t) => {
        const shown = [...document.querySelectorAll(".tab-content")];
        return shown.length === 1 && !/slide-/.test(shown[0].className) && shown[0].dataset.tab === t;
      }, tabValue(tab)), `the tab ${tab}`);
      assertEqual(await page.evaluate(`(${LAYOUT_PROBLEMS})()`), [], `${tab} at 800x600, ${colorScheme}`);
      if (tab === "History") await checkClearHistory(page, colorScheme);
      if (tab === "Settings") await checkComparisonHover(page, colorScheme);
    }
    await page.locator("nav label").getByText("Extractor", { exact: true }).click();
    await waitFor(() => page.locator(".result-card").count(), "the extractor again");
    await page.screenshot({ path: join(resultsDir, `extractor-${colorScheme}.png`) });
  }
});

test("the chosen engine's name is readable at 800 x 600 and wider", async () => {
  const fake = new FakeNative();
  const { page } = await openApp(fake, { viewport: { width: 800, height: 600 } });
  await started(fake, page);
  // Widths with the Extract button under the engine choice and beside it.
  for (const engine of [/Simple OCR/, /Standard OCR/, /Advanced OCR/]) {
    await selectEngine(page, engine);
    for (const width of [800, 920, 1040, 1280]) {
      await page.setViewportSize({ width, height: 600 });
      assertEqual(await page.evaluate(`(${LAYOUT_PROBLEMS})()`), [], `${engine} at ${width} x 600`);
    }
    await page.setViewportSize({ width: 800, height: 600 });
  }
});

test("the batch view on a phone: controls stacked, the folder buttons and engine choice hidden", async () => {
  const fake = new FakeNative();
  fake.osType = "android";
  const { page } = await openApp(fake, { userAgent: ANDROID_UA, viewport: { width: 390, height: 844 } });
  await waitFor(() => fake.callsOf("get_cli_diagnostics").length >= 1, "start-up to finish");
  await page.getByRole("button", { name: "Open navigation" }).click();
  await page.locator(".mobile-nav-item", { hasText: "Batch Extractor" }).click();
  const view = page.locator("[data-tab=batch]");
  await view.waitFor();
  await waitFor(() => page.evaluate(() => document.querySelectorAll(".tab-content").length === 1), "the slide to end");
  assertEqual(await page.evaluate(`(${LAYOUT_PROBLEMS})()`), [], "Batch Extractor on a phone");
  for (const hidden of [view.getByRole("button", { name: "OCR Engine" }), view.getByRole("button", { name: "Browse" })])
    assert(!(await hidden.isVisible()), `${hidden} hidden on a phone`);
  // Every button of the input controls and of the actions spans its row.
  const spans = await view.locator("button.button").evaluateAll((buttons) =>
    buttons.filter((b) => b.getClientRects().length).map((b) => [b.textContent.trim(), Math.round(b.getBoundingClientRect().width), Math.round(b.parentElement.clientWidth)]),
  );
  assertEqual(spans.map(([text]) => text), ["Add Files", "Clear List", "Start Batch"], "buttons shown");
  for (const [text, width, row] of spans) assert(Math.abs(width - row) <= 1, `${text} spans its row: ${width} of ${row}`);
});

test("a file-drop event selects the first file", async () => {
  const fake = new FakeNative();
  const { page } = await openApp(fake);
  await started(fake, page);
  await page.locator("[role=radiogroup] label", { hasText: "History" }).click();
  await page.waitForSelector("[data-tab=history]");
  await fake.emit(page, "file-drop", ["/data/dropped.png", "/data/other.png"]);
  await page.waitForSelector(".image-preview img");
  assertEqual(await page.locator(".image-preview img").getAttribute("alt"), "dropped.png", "first file previewed");
  assertEqual(fake.callsOf("read_image_as_base64"), [{ path: "/data/dropped.png" }], "only the first file read");
  assertEqual(fake.callsOf("ocr_image").length, 0, "no recognition starts");
});

test("pasting an image selects it", async () => {
  const fake = new FakeNative();
  const { page } = await openApp(fake);
  await started(fake, page);
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File(["plain"], "note.txt", { type: "text/plain" }));
    dt.items.add(new File([bytes], "pasted.png", { type: "image/png" }));
    window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt }));
  }, PIXEL_PNG_BASE64);
  await page.waitForSelector(".image-preview img");
  const saved = fake.callsOf("save_temp_image");
  assertEqual(saved.length, 1, "one save");
  assert(saved[0].imageData.startsWith("data:image/png;base64,"), "data URL sent");
  assertEqual(await page.locator(".image-preview img").getAttribute("alt"), "glyphtide-paste.png", "pasted file previewed");
});

test("toasts: three at a time, the rest queued, Alt+T focuses the list", async () => {
  const fake = new FakeNative();
  let n = 0;
  fake.answer("download_clipboard_image", () => {
    throw `No image ${++n}`;
  });
  const { page } = await openApp(fake, { userAgent: WINDOWS_UA });
  await started(fake, page);
  const button = page.getByRole("button", { name: "Download image from Clipboard" });
  for (let i = 0; i < 4; i++) await button.click();
  const shown = () => page.locator("[role=region] li").allInnerTexts().then((all) => all.map((t) => t.match(/No image \d/)?.[0]).join(","));
  await waitFor(async () => (await shown()) === "No image 1,No image 2,No image 3", "three toasts shown, the fourth waiting");
  assert((await page.locator("[role=region] li").first().innerText()).includes("Clipboard has no image"), "toast title");
  await page.keyboard.press("Alt+t");
  const focused = await page.evaluate(() => document.activeElement?.closest("[aria-label]")?.getAttribute("aria-label"));
  assertEqual(focused, "Notifications (alt+T)", "Alt+T focuses the list");
  await page.locator("[role=region] li").first().getByRole("button", { name: "Close" }).click();
  await page.mouse.move(0, 0);
  await page.evaluate(() => document.activeElement?.blur());
  await waitFor(async () => (await shown()) === "No image 2,No image 3,No image 4", "the fourth toast shown after one closed");
});

async function main() {
  const only = process.argv[2];
  server = await serveDist(join(uiDir, "dist"));
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  let passed = 0;
  const failed = [];
  for (const t of tests) {
    if (only && !t.name.includes(only)) continue;
    try {
      await t.fn();
      passed++;
      console.log(`  ok   ${t.name}`);
    } catch (err) {
      failed.push(t.name);
      console.log(`  FAIL ${t.name}\n       ${String(err?.stack ?? err).split("\n").slice(0, 4).join("\n       ")}`);
    } finally {
      while (sessions.length) await sessions.pop().close().catch(() => undefined);
    }
  }
  await browser.close();
  await server.close();
  console.log(`e2e: ${passed} passed, ${failed.length} failed`);
  process.exit(failed.length ? 1 : 0);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
