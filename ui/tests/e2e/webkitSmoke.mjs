// Loads the built page in WebKitGTK (the engine of the application's window) through
// WebKitWebDriver, with a small in-page stand-in for the native side, and checks that the
// page starts: tab bar, engine choice, no script errors. Needs a display: the test runner gives
// it one of its own.

import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "dist");
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

// The stand-in: settings in local storage (the database refuses to open), fixed answers.
const FAKE = `(() => {
  window.__errors = [];
  window.addEventListener("error", (e) => window.__errors.push(String(e.message)));
  const answers = {
    initialize_ocr: null, has_saas_api_key: false, is_native_ocr_available: false,
    get_default_paths: { tesseract: "/usr/bin/tesseract", pandoc: null, argos: null, explorer: null },
    get_downloads_path: null, get_default_explorer_command: "xdg-open",
    get_cli_diagnostics: { pandoc: null, argos: null, tesseract: null, warnings: [] },
    "plugin:path|resolve_directory": "/data", "plugin:path|join": "/data/glyphtide.db",
    read_image_as_base64: "data:image/png;base64,iVBORw0KGgo=",
    ocr_image: JSON.stringify([{ text: "WebKit text", confidence: 0.9 }]),
  };
  const handlers = new Map(); let next = 1;
  window.__GLYPHTIDE_IPC__ = {
    async invoke(cmd, args) {
      if (cmd === "plugin:sql|load") throw "unable to open database file";
      if (cmd === "plugin:dialog|open") return "/home/u/scan.png";
      if (!(cmd in answers)) throw "Unknown command: " + cmd;
      return answers[cmd];
    },
    async listen(event, handler) { const id = next++; handlers.set(id, { event, handler }); return id; },
    async unlisten(_e, id) { handlers.delete(id); },
    _dispatch(event, payload) { for (const h of handlers.values()) if (h.event === event) h.handler(payload); },
    os: { type: "linux", platform: "linux", arch: "x86_64", family: "unix", version: "12" },
  };
})();`;

async function serve() {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const file = path.startsWith("/assets/") ? join(dist, path) : join(dist, "index.html");
    let body = await readFile(file).catch(() => null);
    if (!body) return res.writeHead(404).end();
    if (file.endsWith("index.html")) body = body.toString().replace("<head>", `<head><script>${FAKE}</script>`);
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return server;
}

async function wd(base, method, path, body) {
  const res = await fetch(base + path, { method, headers: { "content-type": "application/json" }, body: body ? JSON.stringify(body) : undefined });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// An error that ends a wait at once (any other error of a check means "not yet").
class Fatal extends Error {}

// Polls `check` until it answers something truthy; the bound is generous for a loaded machine.
async function until(check, what, timeout = 120000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      if (await check()) return;
    } catch (err) {
      if (err instanceof Fatal) throw err;
      // not yet
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A port nobody listens on now, chosen by the system (a guessed one may be another test's).
async function freePort() {
  const probe = createNetServer();
  await new Promise((r) => probe.listen(0, "127.0.0.1", r));
  const { port } = probe.address();
  await new Promise((r) => probe.close(r));
  return port;
}

async function main() {
  const server = await serve();
  const pageUrl = `http://127.0.0.1:${server.address().port}/`;
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  let driverEnded = null;
  driver.on("exit", (code, signal) => (driverEnded = signal ?? code));
  const base = `http://127.0.0.1:${port}`;
  let session;
  let failed = false;
  try {
    // Only this driver's answer counts: one that ended (its port taken after all) is a failure,
    // not a reason to talk to whatever else answers there.
    await until(() => {
      if (driverEnded !== null) throw new Fatal(`WebKitWebDriver ended (${driverEnded}) before it answered`);
      return wd(base, "GET", "/status").then(() => true);
    }, "WebKitWebDriver to start");
    session = (
      await wd(base, "POST", "/session", {
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": {
              binary: "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
              args: ["--automation"],
            },
          },
        },
      })
    ).sessionId;
    const s = `/session/${session}`;
    await wd(base, "POST", `${s}/url`, { url: pageUrl });
    const run = (script) => wd(base, "POST", `${s}/execute/sync`, { script, args: [] });
    const waitFor = (script, what) => until(() => run(script), what);
    await waitFor(`return document.querySelectorAll("[role=radiogroup] label").length === 4`, "the tab bar");
    const tabs = await run(`return [...document.querySelectorAll("[role=radiogroup] label")].map((l) => l.textContent)`);
    const check = (cond, msg) => {
      if (!cond) throw new Error(msg);
    };
    check(JSON.stringify(tabs) === JSON.stringify(["Extractor", "Batch Extractor", "Settings", "History"]), `tabs ${JSON.stringify(tabs)}`);
    const engine = await run(`return document.querySelector("[aria-haspopup=listbox]").textContent`);
    check(engine.includes("Advanced OCR"), `engine ${engine}`);
    await run(`document.querySelector(".extractor-dropzone").click()`);
    await waitFor(`return !!document.querySelector(".image-preview img")`, "the preview");
    await run(`[...document.querySelectorAll(".left-panel button")].find((b) => b.textContent === "Extract Text").click()`);
    await waitFor(`return !!document.querySelector(".result-card")`, "the result card");
    const card = await run(`return document.querySelector(".card-text").textContent + " | " + document.querySelector(".confidence").textContent`);
    check(card === "WebKit text | Confidence: 90.0%", `card ${card}`);
    const stored = await run(`return localStorage.getItem("vzk_setting:ocrEngine")`);
    check(stored === "paddleocr", `stored engine ${stored}`);
    console.log("       user agent:", await run(`return navigator.userAgent`));
    const errors = await run(`return window.__errors`);
    check(errors.length === 0, `script errors ${JSON.stringify(errors)}`);
    console.log("  ok   the page starts and recognises in WebKitGTK");
  } catch (err) {
    failed = true;
    console.log(`  FAIL the page starts and recognises in WebKitGTK\n       ${err.message}`);
  } finally {
    if (session) await wd(base, "DELETE", `/session/${session}`).catch(() => undefined);
    driver.kill();
    server.close();
  }
  console.log(`webkit: ${failed ? 0 : 1} passed, ${failed ? 1 : 0} failed`);
  process.exit(failed ? 1 : 0);
}

main();
