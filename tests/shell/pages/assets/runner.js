// Runs one scenario against the shell and reports every check to the test app.
const ipc = window.__GLYPHTIDE_IPC__;
const checks = {};
const notes = {};

function check(name, ok, detail) {
  checks[name] = ok ? true : String(detail === undefined ? "failed" : JSON.stringify(detail));
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function rejection(promise) {
  try {
    await promise;
    return null;
  } catch (e) {
    return e;
  }
}

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  let text = "";
  for (const b of digest) text += String.fromCharCode(b);
  return "'sha256-" + btoa(text) + "'";
}

// The test app moves a file drag from its helper source onto the window with xdotool; the page
// records the events it receives.
async function dragScenario(mode) {
  const seen = [];
  for (const name of ["file-drop", "file-drop-hover", "file-drop-cancelled"]) {
    await ipc.listen(name, (payload) => seen.push([name, payload]));
  }
  await ipc.invoke("drag_start", { mode });
  while (!(await ipc.invoke("drag_finished"))) await sleep(100);
  await ipc.invoke("echo");
  notes.events = seen;
  notes.native = await ipc.invoke("window_events");
  check("page still here", location.origin === "glyphtide://localhost", location.href);
}

const scenarios = {
  async basics() {
    const state = await ipc.invoke("window_state");
    check("hidden until the first load", state.mapped_at_first_load === false, state);
    check("shown after the load", state.mapped && state.visible, state);
    check("800 x 600", state.width === 800 && state.height === 600, state);
    check("title", state.title === "glyphtide - Image to Text", state);
    check("resizable", state.resizable === true, state);

    await ipc.invoke("resize", { width: 400, height: 300 });
    await sleep(300);
    const shrunk = await ipc.invoke("window_state");
    check("not below the minimum size", shrunk.width >= 800 && shrunk.height >= 600, shrunk);

    for (const path of ["/", "/index.html", "/history", "/missing.js", "/assets/missing.js", "/assets/"]) {
      const r = await fetch(path);
      const text = await r.text();
      check("page served for " + path,
        r.ok && text.includes("glyphtide shell test page") && r.headers.get("content-type") === "text/html",
        [r.status, r.headers.get("content-type")]);
    }

    const info = await ipc.invoke("asset_info");
    const script = await fetch("/assets/runner.js");
    const body = new Uint8Array(await script.arrayBuffer());
    check("script whole as text/javascript",
      script.headers.get("content-type") === "text/javascript" && body.length === info.sizes["/assets/runner.js"],
      [script.headers.get("content-type"), body.length]);
    const css = await fetch("/assets/style.css");
    check("style sheet as text/css", css.headers.get("content-type") === "text/css", css.headers.get("content-type"));
    const hashes = [];
    for (const key of Object.keys(info.sizes).filter((k) => k.endsWith(".js"))) {
      hashes.push(await sha256(await (await fetch(key)).arrayBuffer()));
    }
    hashes.sort();
    check("script hashes match", hashes.length === 2 && same(hashes, info.hashes), [hashes, info.hashes]);

    const echoed = await ipc.invoke("echo", { a: 1, b: "x", c: [true, null] });
    check("invoke gets its reply", same(echoed, { a: 1, b: "x", c: [true, null] }), echoed);
    const empty = await ipc.invoke("echo");
    check("no arguments is an empty object", same(empty, {}), empty);
    const raw = await ipc.invoke("echo_raw", new Uint8Array([1, 2, 3, 250]));
    check("raw bytes", same(raw, { raw: true, size: 4, sum: 256 }), raw);
    const rawBuffer = await ipc.invoke("echo_raw", new Uint8Array([9, 9, 9, 9, 9]).buffer);
    check("raw array buffer", same(rawBuffer, { raw: true, size: 5, sum: 45 }), rawBuffer);
    const view = new Uint8Array([7, 1, 2, 7]).subarray(1, 3);
    const rawView = await ipc.invoke("echo_raw", view);
    check("raw typed-array view", same(rawView, { raw: true, size: 2, sum: 3 }), rawView);

    check("unknown command", (await rejection(ipc.invoke("nope"))) === "Command nope not found");
    check("command names are exact", (await rejection(ipc.invoke("Echo"))) === "Command Echo not found");

    const shown = await rejection(ipc.invoke("plugin:window|show"));
    check("window show refused", typeof shown === "string" && shown.length > 0, shown);
    check("window stays shown", (await ipc.invoke("window_state")).visible === true);
    const fsRead = await rejection(ipc.invoke("plugin:fs|read_text_file", { path: "/etc/hostname" }));
    check("file system refused", typeof fsRead === "string" && fsRead.length > 0, fsRead);
    const file = await rejection(ipc.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }));
    check("opener refuses file addresses", typeof file === "string" && file.length > 0, file);

    const burst = [];
    await ipc.listen("burst", (n) => burst.push(n));
    const done = await ipc.invoke("burst", { count: 100 });
    check("reply after 100 events", done === "done" && burst.length === 100 && burst.every((n, i) => n === i),
      burst.length);

    const order = [];
    await Promise.all([
      ipc.invoke("sleep", { ms: 500, tag: "slow" }).then((t) => order.push(t)),
      ipc.invoke("sleep", { ms: 0, tag: "fast" }).then((t) => order.push(t)),
    ]);
    check("slow and fast answer in reverse order", same(order, ["fast", "slow"]), order);

    const kept = [];
    const dropped = [];
    await ipc.listen("pair", (p) => kept.push(p));
    const id = await ipc.listen("pair", (p) => dropped.push(p));
    await ipc.unlisten("pair", id);
    await ipc.invoke("emit", { event: "pair", payload: { n: 1 } });
    await ipc.invoke("echo");
    check("unlisten stops one listener", kept.length === 1 && same(kept[0], { n: 1 }) && dropped.length === 0,
      [kept, dropped]);
    check("bad event name refused", (await ipc.invoke("emit", { event: "bad name" })) === false);

    check("os values", ipc.os.type === "linux" && ipc.os.platform === "linux" && ipc.os.family === "unix" &&
      ipc.os.arch === "x86_64" && typeof ipc.os.version === "string", ipc.os);

    const folders = await ipc.invoke("folders");
    notes.folders = folders;
    const local = await ipc.invoke("plugin:path|resolve_directory", { directory: "AppLocalData" });
    check("local-data folder", local === folders.local_data && local.endsWith("/com.brasmoor.glyphtide"), local);
    const joined = await ipc.invoke("plugin:path|join", { paths: [local, "glyphtide.db"] });
    check("join", joined === local + "/glyphtide.db", joined);
    const unknown = await rejection(ipc.invoke("plugin:path|resolve_directory", { directory: "Nowhere" }));
    check("unknown base folder refused", typeof unknown === "string", unknown);
  },

  async navigate() {
    location.href = "https://example.invalid/";
    await sleep(1500);
    const a = document.createElement("a");
    a.href = "ftp://example.invalid/file";
    document.body.appendChild(a);
    a.click();
    await sleep(500);
    check("stays on the app's origin", location.origin === "glyphtide://localhost", location.href);
    const state = await ipc.invoke("window_state");
    check("no second load", state.loads === 2, state.loads);
  },

  async sql() {
    const folders = await ipc.invoke("folders");
    const db = "sqlite:glyphtide.db";
    const loaded = await ipc.invoke("plugin:sql|load", { db });
    check("load answers the connection string", loaded === db, loaded);
    const exec = (query, values = []) => ipc.invoke("plugin:sql|execute", { db, query, values });
    const select = (query, values = []) => ipc.invoke("plugin:sql|select", { db, query, values });
    await exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)");
    await exec("CREATE TABLE IF NOT EXISTS ocr_records (id INTEGER PRIMARY KEY AUTOINCREMENT, image_path TEXT, " +
      "image_base64_thumbnail TEXT, ocr_result TEXT, engine_used TEXT, created_at INTEGER)");
    const upsert = "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2";
    const first = await exec(upsert, ["ocrEngine", "zeln"]);
    await exec(upsert, ["ocrEngine", "tesseract"]);
    const rows = await select("SELECT value FROM settings WHERE key = $1", ["ocrEngine"]);
    check("upsert with $2 twice", first[0] === 1 && same(rows, [{ value: "tesseract" }]), [first, rows]);
    const inserted = await exec("INSERT INTO ocr_records (image_path, image_base64_thumbnail, ocr_result, engine_used, " +
      "created_at) VALUES ($1, $2, $3, $4, $5)", ["/tmp/a.png", "", "text", "zeln", 1700000000]);
    check("insert answers rows and id", inserted[0] === 1 && inserted[1] >= 1, inserted);
    const history = await select("SELECT * FROM ocr_records ORDER BY created_at DESC LIMIT 50");
    check("rows by column name", history.length >= 1 && history[0].engine_used === "zeln" &&
      history[0].created_at === 1700000000 && history[0].image_base64_thumbnail === "", history[0]);
    const all = await select("SELECT key, value FROM settings");
    check("select all", all.some((r) => r.key === "ocrEngine"), all);
    const bad = await rejection(exec("SELEKT 1"));
    check("bad statement rejected", typeof bad === "string" && bad.includes("syntax"), bad);
    const other = await rejection(ipc.invoke("plugin:sql|load", { db: "sqlite:/tmp/elsewhere.db" }));
    check("other databases refused", typeof other === "string", other);
    const local = "sqlite:" + folders.local_data + "/glyphtide.db";
    check("local-data database loads", (await ipc.invoke("plugin:sql|load", { db: local })) === local);
    check("close", (await ipc.invoke("plugin:sql|close", { db: local })) === true);
  },

  async "sql-altered"() {
    const failure = await rejection(ipc.invoke("plugin:sql|load", { db: "sqlite:glyphtide.db" }));
    check("changed migration refused", typeof failure === "string" && failure.includes("modified"), failure);
  },

  async "storage-write"() {
    localStorage.setItem("vzk_setting:probe", "kept");
    check("written", localStorage.getItem("vzk_setting:probe") === "kept");
  },

  async "storage-read"() {
    const value = localStorage.getItem("vzk_setting:probe");
    check("local storage survives a restart", value === "kept", value);
  },

  async dialogs() {
    const { dir, files } = await ipc.invoke("make_files", { names: ["one.png", "two.PNG", "three.txt"] });
    const filters = [{ name: "Images", extensions: ["png", "jpg"] }, { name: "Nothing", extensions: [] }];

    const log = (text) => ipc.invoke("log", { text });
    await log("single");
    let answer = ipc.invoke("plugin:dialog|open", { options: { title: "Pick one", defaultPath: dir, filters } });
    let state = await ipc.invoke("dialog_drive", { how: "select", files: [files[0]] });
    check("open answers a string", (await answer) === files[0]);
    check("open dialog set up", state.title === "Pick one" && state.action === 0 && !state.multiple && state.modal &&
      same(state.filters, ["Images"]) && state.folder === dir, state);

    await log("multiple");
    answer = ipc.invoke("plugin:dialog|open", { options: { multiple: true, defaultPath: dir, filters } });
    state = await ipc.invoke("dialog_drive", { how: "select", files: [files[0], files[1]] });
    const list = await answer;
    check("multiple answers a list", Array.isArray(list) && same([...list].sort(), [files[0], files[1]].sort()), list);
    check("multiple dialog set up", state.multiple === true, state);

    await log("directory");
    answer = ipc.invoke("plugin:dialog|open", { options: { directory: true, defaultPath: "/tmp" } });
    state = await ipc.invoke("dialog_drive", { how: "select", files: [dir] });
    check("directory answers a folder", (await answer) === dir);
    check("folder dialog set up", state.action === 2 && same(state.filters, []), state);

    await log("save");
    answer = ipc.invoke("plugin:dialog|save", { options: { defaultPath: dir + "/out.txt" } });
    state = await ipc.invoke("dialog_drive", { how: "name", name: "saved.txt" });
    check("save answers the path", (await answer) === dir + "/saved.txt");
    check("save dialog set up", state.action === 1 && state.overwrite === true && state.folder === dir, state);

    await log("escape");
    answer = ipc.invoke("plugin:dialog|open", { options: { defaultPath: dir } });
    await ipc.invoke("dialog_drive", { how: "escape" });
    check("escape answers null", (await answer) === null);
  },

  // Driven from outside by WebDriver: the page waits and never reports.
  async automation() {
    await new Promise(() => {});
  },

  async "drag-drop"() {
    await dragScenario("drop");
  },

  async "drag-leave"() {
    await dragScenario("leave");
  },
};

async function main() {
  const name = await ipc.invoke("scenario");
  if (name === "navigate" && !sessionStorage.getItem("navigated")) {
    sessionStorage.setItem("navigated", "1");
  }
  try {
    await scenarios[name]();
  } catch (e) {
    check("scenario ran", false, String(e && e.stack ? e.stack : e));
  }
  document.getElementById("status").textContent = "done";
  await ipc.invoke("report", { checks, notes });
}

import("./extra.js").then(main);
