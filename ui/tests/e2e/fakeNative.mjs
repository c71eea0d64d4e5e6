// A stand-in for the application's native side: the SQL plug-in on sql.js, the path and
// dialog plug-ins, scripted command answers and events pushed into the page.

import initSqlJs from "sql.js";

const SQL = await initSqlJs();

/** One pixel PNG, used as the preview of chosen and dropped files. */
export const PIXEL_PNG_BASE64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
export const PIXEL_DATA_URL = `data:image/png;base64,${PIXEL_PNG_BASE64}`;

export class FakeNative {
  constructor() {
    this.databases = new Map();
    this.calls = [];
    this.failSqlLoad = false;
    /** The operating system the shell reports ("linux", "android", ...). */
    this.osType = "linux";
    this.pages = new Set();
    this.answers = {
      initialize_ocr: null,
      get_default_paths: { tesseract: "/usr/bin/tesseract", pandoc: "/usr/bin/pandoc", argos: "/usr/bin/argos-translate", explorer: null },
      get_downloads_path: "/home/user/Downloads",
      get_default_explorer_command: "xdg-open",
      is_native_ocr_available: false,
      has_saas_api_key: false,
      get_pandoc_formats: ["html", "docx", "markdown", "pdf"],
      get_pandoc_input_formats: ["markdown", "html", "docx"],
      get_cli_diagnostics: { pandoc: null, argos: null, tesseract: null, warnings: [] },
      read_image_as_base64: PIXEL_DATA_URL,
      save_temp_image: "/tmp/glyphtide-paste.png",
      "plugin:path|resolve_directory": "/home/user/.local/share/com.brasmoor.glyphtide",
      "plugin:dialog|open": null,
      "plugin:opener|open_url": null,
      ocr_image: "Hello",
    };
  }

  /** Replaces the answer of a command: a value, or a function of the arguments (may throw a string). */
  answer(cmd, valueOrFn) {
    this.answers[cmd] = valueOrFn;
  }

  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  db(name) {
    if (!this.databases.has(name)) this.databases.set(name, new SQL.Database());
    return this.databases.get(name);
  }

  /** Rows of a query on a database the page has opened. */
  query(name, sql) {
    const db = this.db(name);
    const res = db.exec(sql);
    if (!res.length) return [];
    return res[0].values.map((row) => Object.fromEntries(res[0].columns.map((c, i) => [c, row[i]])));
  }

  settings(name = this.mainDb()) {
    return Object.fromEntries(this.query(name, "SELECT key, value FROM settings").map((r) => [r.key, r.value]));
  }

  mainDb() {
    return "sqlite:/home/user/.local/share/com.brasmoor.glyphtide/glyphtide.db";
  }

  static bind(values) {
    const out = {};
    (values ?? []).forEach((v, i) => (out[`$${i + 1}`] = v));
    return out;
  }

  sql(cmd, args) {
    switch (cmd) {
      case "plugin:sql|load":
        if (this.failSqlLoad) throw "unable to open database file";
        this.db(args.db);
        return args.db;
      case "plugin:sql|execute": {
        const db = this.db(args.db);
        db.run(args.query, FakeNative.bind(args.values));
        const changed = db.getRowsModified();
        const last = db.exec("SELECT last_insert_rowid()")[0].values[0][0];
        return [changed, last];
      }
      case "plugin:sql|select": {
        const db = this.db(args.db);
        const stmt = db.prepare(args.query);
        stmt.bind(FakeNative.bind(args.values));
        const rows = [];
        while (stmt.step()) rows.push(stmt.getAsObject());
        stmt.free();
        return rows;
      }
      case "plugin:sql|close":
        return true;
    }
    throw `unknown SQL command ${cmd}`;
  }

  async handle(cmd, args) {
    this.calls.push({ cmd, args });
    try {
      let value;
      if (cmd.startsWith("plugin:sql|")) value = this.sql(cmd, args);
      else if (cmd === "plugin:path|join") value = args.paths.join("/");
      else if (!(cmd in this.answers)) throw `Unknown command: ${cmd}`;
      else {
        const a = this.answers[cmd];
        value = typeof a === "function" ? await a(args) : a;
      }
      return { ok: true, value: value === undefined ? null : value };
    } catch (err) {
      return { ok: false, error: typeof err === "string" ? err : String(err?.message ?? err) };
    }
  }

  /** Installs the bridge into every page of a browser context. */
  async install(context) {
    await context.exposeBinding("__fakeNativeInvoke", (_src, cmd, args) => this.handle(cmd, args));
    await context.addInitScript((osType) => {
      const handlers = new Map();
      let next = 1;
      window.__GLYPHTIDE_IPC__ = {
        async invoke(cmd, args) {
          const reply = await window.__fakeNativeInvoke(cmd, args ?? {});
          if (reply.ok) return reply.value;
          throw reply.error;
        },
        async listen(event, handler) {
          const id = next++;
          handlers.set(id, { event, handler });
          return id;
        },
        async unlisten(_event, id) {
          handlers.delete(id);
        },
        _dispatch(event, payload) {
          for (const h of handlers.values()) if (h.event === event) h.handler(payload);
        },
        os: { type: osType, platform: osType, arch: "x86_64", family: "unix", version: "12" },
      };
    }, this.osType);
  }

  async emit(page, event, payload) {
    await page.evaluate(([e, p]) => window.__GLYPHTIDE_IPC__._dispatch(e, p), [event, payload]);
  }
}
