import { beforeEach, describe, expect, it, vi } from "vitest";
import { OVERRIDE_KEYS } from "../../src/lib/settingsCodec";
import { SettingsStore } from "../../src/store/settingsStore";
import { bootApp, mount } from "./appHarness";
import { deferred, flush, installFakeIpc, permutations, sqlPlugin, type Deferred } from "./fakeIpc";

const PROBES = ["tesseract", "downloads", "explorer", "pandoc", "argos", "native"] as const;
type Probe = (typeof PROBES)[number];

const PATHS = { tesseract: "/usr/bin/tesseract", pandoc: "/usr/bin/pandoc", argos: "/usr/bin/argos-translate", explorer: null };

beforeEach(() => {
  SettingsStore.resetForTests();
  localStorage.clear();
  document.body.className = "";
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

/**
 * Runs a start-up whose six probe calls answer in the given order; settings live in local
 * storage (the database refuses to open) so that nothing else waits.
 */
async function startWithOrder(order: readonly Probe[], stored: Record<string, string> = {}) {
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(`vzk_setting:${k}`, v);
  const pending = new Map<Probe, Deferred>();
  let pathCalls = 0;
  const pathProbe: Probe[] = ["tesseract", "pandoc", "argos"];
  installFakeIpc((cmd) => {
    const hold = (p: Probe, value: unknown) => {
      const d = deferred();
      pending.set(p, d);
      return d.promise.then(() => value);
    };
    switch (cmd) {
      case "plugin:sql|load":
        throw "unable to open database file";
      case "plugin:path|resolve_directory":
        return "/data";
      case "plugin:path|join":
        return "/data/glyphtide.db";
      case "initialize_ocr":
        return new Promise(() => undefined);
      case "has_saas_api_key":
        return false;
      case "get_default_paths":
        // the three start-up probes are held; a later reset answers at once
        return pathCalls < pathProbe.length ? hold(pathProbe[pathCalls++], PATHS) : PATHS;
      case "get_downloads_path":
        return hold("downloads", "/home/u/Downloads");
      case "get_default_explorer_command":
        return hold("explorer", "xdg-open");
      case "is_native_ocr_available":
        return hold("native", false);
      case "get_pandoc_formats":
        return ["html", "docx"];
      case "get_pandoc_input_formats":
        return ["markdown"];
      case "get_cli_diagnostics":
        return { pandoc: null, argos: null, tesseract: null, warnings: [] };
    }
    throw `unexpected ${cmd}`;
  });
  const h = mount();
  for (let i = 0; i < 50 && pending.size < PROBES.length; i++) await flush(2);
  expect(pending.size).toBe(PROBES.length);
  for (const p of order) {
    pending.get(p)!.resolve(undefined);
    await flush(3);
  }
  await h.started;
  return h;
}

describe("start-up", () => {
  it("gives the same tabs and engine list for every order of the probes' answers", async () => {
    for (const order of permutations(PROBES)) {
      SettingsStore.resetForTests();
      localStorage.clear();
      const { app, dispose } = await startWithOrder(order);
      try {
        expect(app.tabs.tabs().map((t) => t.value), order.join(",")).toEqual(["extractor", "batch", "converter", "translation", "settings", "history"]);
        expect(app.engines.ocrOptions().map((o) => o.value), order.join(",")).toEqual(["zeln", "tesseract", "paddleocr", "saas"]);
        expect(app.engines.ocrEngineId()).toBe("paddleocr");
      } finally {
        dispose();
      }
    }
  }, 120_000);

  it("keeps a stored tool path while its override is on, and fills the others", async () => {
    const { app, dispose } = await startWithOrder(PROBES, {
      tesseractPath: "/opt/tess/bin/tesseract",
      batchOutputPath: "/srv/out",
      ocrEngine: "native",
    });
    try {
      expect(app.tools.overrides.tesseractPath.value()).toBe("/opt/tess/bin/tesseract");
      expect(app.tools.overrides.tesseractPath.on()).toBe(true);
      expect(app.tools.overrides.pandocPath.value()).toBe("/usr/bin/pandoc");
      expect(app.tools.overrides.pandocPath.on()).toBe(false);
      expect(app.tools.overrides.batchOutputPath.value()).toBe("/srv/out");
      expect(app.tools.overrides.converterOutputPath.value()).toBe("/home/u/Downloads");
      expect(app.tools.overrides.customExplorer.value()).toBe("xdg-open");
      expect(app.engines.ocrEngineId()).toBe("paddleocr");
      await app.settings.flush();
      expect(localStorage.getItem("vzk_setting:tesseractPath")).toBe("/opt/tess/bin/tesseract");
      expect(localStorage.getItem("vzk_setting:pandocPath")).toBeNull();
      // The row's reset takes the detected path.
      await app.tools.checkTesseract();
      expect(app.tools.overrides.tesseractPath.value()).toBe("/usr/bin/tesseract");
    } finally {
      dispose();
    }
  });
});

describe("performOCR", () => {
  function ocrHarness(answer: () => Promise<unknown>) {
    const sql = sqlPlugin();
    const ipc = installFakeIpc((cmd, args) => {
      if (cmd.startsWith("plugin:sql|")) return sql.handle(cmd, args);
      if (cmd === "plugin:path|resolve_directory") return "/data";
      if (cmd === "plugin:path|join") return "/data/glyphtide.db";
      if (cmd === "ocr_image") return answer();
      if (cmd === "read_image_as_base64") return `data:image/png;base64,${String(args.path)}`;
      if (cmd === "initialize_ocr") return null;
      if (cmd === "get_default_paths") return { tesseract: null, pandoc: null, argos: null, explorer: null };
      if (cmd === "is_native_ocr_available") return false;
      if (cmd === "has_saas_api_key") return false;
      return null;
    });
    return { sql, ipc };
  }

  it("records the image, preview and engine the run started with", async () => {
    const gate = deferred<string>();
    const { sql, ipc } = ocrHarness(() => gate.promise);
    const { app, dispose, started } = mount();
    await started;
    try {
      await ipc.emit("file-drop", ["/pics/first.png"]);
      await flush();
      expect(app.extractor.selectedImage()).toBe("/pics/first.png");
      const run = app.extractor.performOCR();
      await flush();
      ipc.emit("file-drop", ["/pics/second.png"]);
      await flush();
      app.engines.setOcrEngineId("zeln");
      gate.resolve("recognised words");
      await run;
      await app.settings.flush();
      const rows = sql.db.exec("SELECT image_path, image_base64_thumbnail, ocr_result, engine_used FROM ocr_records")[0].values;
      expect(rows).toEqual([["/pics/first.png", "data:image/png;base64,/pics/first.png", "recognised words", "paddleocr"]]);
      expect(ipc.callsOf("ocr_image")[0]).toEqual({ path: "/pics/first.png", engine: "paddleocr", tesseractPath: null, saasOptions: null });
    } finally {
      dispose();
    }
  });

  it.each([
    ["   ", "(No text detected in image)", 0],
    ["(No text detected in image)", "(No text detected in image)", 0],
    ["Hello [UNK]world", "Hello  world", 1],
  ])("answer %j shows %j and writes %i rows", async (answer, shown, rows) => {
    const { sql, ipc } = ocrHarness(async () => answer);
    const { app, dispose, started } = mount();
    await started;
    try {
      ipc.emit("file-drop", ["/pics/a.png"]);
      await flush();
      await app.extractor.performOCR();
      expect(app.extractor.ocrResult()).toBe(shown);
      await flush(); // the row is written behind the shown text
      expect(sql.db.exec("SELECT count(*) FROM ocr_records")[0].values[0][0]).toBe(rows);
    } finally {
      dispose();
    }
  });

  it("refuses the cloud engine while cloud OCR is off and reports failures", async () => {
    const { ipc } = ocrHarness(async () => {
      throw "Tesseract failed";
    });
    const { app, dispose, started } = mount();
    await started;
    try {
      await app.extractor.performOCR();
      expect(app.extractor.errorMessage()).toBe("Please select an image first");
      ipc.emit("file-drop", ["/pics/a.png"]);
      await flush();
      app.engines.setOcrEngineId("saas");
      await app.extractor.performOCR();
      expect(app.extractor.errorMessage()).toBe("Enable Cloud in Settings to use Cloud OCR");
      expect(ipc.callsOf("ocr_image")).toHaveLength(0);
      app.engines.setOcrEngineId("tesseract");
      await app.extractor.performOCR();
      expect(app.extractor.errorMessage()).toBe("OCR failed: Tesseract failed");
      expect(app.extractor.isProcessing()).toBe(false);
    } finally {
      dispose();
    }
  });
});

describe("root rules", () => {
  const boot = (answers: Record<string, unknown> = {}, stored: Record<string, string> = {}) => bootApp({ get_default_paths: PATHS, ...answers }, stored);

  it.each([
    [{ ocrEngine: "native" }, {}, "paddleocr"],
    [{ ocrEngine: "tesseract" }, { get_default_paths: { ...PATHS, tesseract: null } }, "zeln"],
    [{}, { is_native_ocr_available: true }, "native"],
    [{ ocrEngine: "zeln" }, { is_native_ocr_available: true }, "zeln"],
  ])("stored %j with %j selects %s", async (stored, answers, engine) => {
    const { app, dispose } = await boot(answers, stored);
    try {
      expect(app.engines.ocrEngineId()).toBe(engine);
    } finally {
      dispose();
    }
  });

  it("queues dropped files on the converter tab once, and previews only the first elsewhere", async () => {
    const { app, ipc, dispose } = await boot();
    try {
      app.tabs.changeTab("converter");
      ipc.emit("file-drop", ["/d/a.md", "/d/b.md", "/d/c.md"]);
      ipc.emit("file-drop", ["/d/a.md", "/d/b.md", "/d/c.md"]);
      await flush();
      expect(app.extractor.converterFiles()).toEqual(["/d/a.md", "/d/b.md", "/d/c.md"]);
      expect(app.extractor.selectedImage()).toBe("");
      app.tabs.changeTab("history");
      ipc.emit("file-drop", ["/d/x.png", "/d/y.png"]);
      await flush();
      expect(app.extractor.selectedImage()).toBe("/d/x.png");
      expect(app.tabs.activeTab()).toBe("extractor");
      expect(app.tabs.slideDirection()).toBe("left");
    } finally {
      dispose();
    }
  });

  it("keeps the previous selection when a dropped file cannot be read", async () => {
    const { app, ipc, dispose } = await boot({
      read_image_as_base64: (args: { path: string }) => {
        if (args.path === "/d/bad.png") throw "Unsupported image format";
        return "data:image/png;base64,AAAA";
      },
    });
    try {
      ipc.emit("file-drop", ["/d/good.png"]);
      await flush();
      ipc.emit("file-drop", ["/d/bad.png"]);
      await flush();
      expect(app.extractor.selectedImage()).toBe("/d/good.png");
      expect(app.extractor.errorMessage()).toBe("Failed to load dropped file: Unsupported image format");
    } finally {
      dispose();
    }
  });

  it("sends the current preview with a capture, or null without one", async () => {
    let shots = 0;
    const { app, ipc, dispose } = await boot({
      capture_from_screen_image: () => ({ path: `/tmp/shot${++shots}.png`, base64: "data:image/png;base64,BBBB" }),
      ocr_image: "captured text",
    });
    try {
      await app.extractor.captureFromScreen();
      await app.extractor.captureFromScreen();
      const sent = ipc.callsOf("capture_from_screen_image").map((a) => a.lastBase64);
      expect(sent[0]).toBeNull();
      expect(String(sent[1])).toMatch(/^data:image\/png;base64,BBBB#\d+$/);
      expect(app.extractor.selectedImage()).toBe("/tmp/shot2.png");
      expect(app.extractor.ocrResult()).toBe("captured text");
    } finally {
      dispose();
    }
  });

  it("writes no history row while history is disabled", async () => {
    const { app, ipc, sql, dispose } = await boot({ ocr_image: "some text" }, { disableHistory: "true" });
    try {
      ipc.emit("file-drop", ["/d/a.png"]);
      await flush();
      await app.extractor.performOCR();
      expect(app.extractor.ocrResult()).toBe("some text");
      expect(sql.db.exec("SELECT count(*) FROM ocr_records")[0].values[0][0]).toBe(0);
    } finally {
      dispose();
    }
  });

  it("stores a path row by the path rule: on keeps even an empty value, off deletes and the value stays in use", async () => {
    const { app, sql, ipc, dispose } = await boot({ ocr_image: "text" });
    const stored = (key: string) => sql.db.exec("SELECT value FROM settings WHERE key = $k", { $k: key })[0]?.values[0]?.[0] ?? null;
    try {
      for (const key of OVERRIDE_KEYS) {
        const row = app.tools.overrides[key];
        row.setValue("");
        row.setOn(true);
        await app.settings.flush();
        expect(stored(key), key).toBe("");
        row.setValue("/chosen/by/user");
        await app.settings.flush();
        expect(stored(key), key).toBe("/chosen/by/user");
        row.setOn(false);
        await app.settings.flush();
        expect(stored(key), key).toBeNull();
        expect(row.value(), key).toBe("/chosen/by/user");
      }
      ipc.emit("file-drop", ["/d/a.png"]);
      await flush();
      await app.extractor.performOCR();
      expect(ipc.callsOf("ocr_image").at(-1)?.tesseractPath).toBe("/chosen/by/user");
    } finally {
      dispose();
    }
  });

  it("lets an init progress of 100 mark the engines ready before initialize_ocr returns", async () => {
    const { app, ipc, dispose } = await boot({ initialize_ocr: () => new Promise(() => undefined) });
    try {
      expect(app.extractor.isInitializing()).toBe(true);
      ipc.emit("ocr-init-progress", 50);
      expect(app.extractor.initProgress()).toBe(50);
      expect(app.extractor.isOcrReady()).toBe(false);
      ipc.emit("ocr-init-progress", 100);
      expect(app.extractor.isOcrReady()).toBe(true);
      expect(app.extractor.isInitializing()).toBe(false);
    } finally {
      dispose();
    }
  });
});
