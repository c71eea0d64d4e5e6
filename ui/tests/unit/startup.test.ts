import { createRoot } from "solid-js";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createAppState, type AppState } from "../../src/appState";
import { SettingsStore } from "../../src/store/settingsStore";
import { deferred, flush, installFakeIpc, permutations, sqlPlugin, type Deferred } from "./fakeIpc";

const PROBES = ["tesseract", "downloads", "explorer", "pandoc", "argos", "native"] as const;
type Probe = (typeof PROBES)[number];

const PATHS = { tesseract: "/usr/bin/tesseract", pandoc: "/usr/bin/pandoc", argos: "/usr/bin/argos-translate", explorer: null };

interface Harness {
  app: AppState;
  dispose: () => void;
  started: Promise<void>;
}

function mount(): Harness {
  let h!: Harness;
  createRoot((dispose) => {
    const app = createAppState();
    h = { app, dispose, started: app.start() };
  });
  return h;
}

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
        expect(app.tabs().map((t) => t.value), order.join(",")).toEqual(["extractor", "batch", "converter", "translation", "settings", "history"]);
        expect(app.ocrOptions().map((o) => o.value), order.join(",")).toEqual(["zeln", "tesseract", "paddleocr", "saas"]);
        expect(app.ocrEngineId()).toBe("paddleocr");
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
      expect(app.overrides.tesseractPath.value()).toBe("/opt/tess/bin/tesseract");
      expect(app.overrides.tesseractPath.on()).toBe(true);
      expect(app.overrides.pandocPath.value()).toBe("/usr/bin/pandoc");
      expect(app.overrides.pandocPath.on()).toBe(false);
      expect(app.overrides.batchOutputPath.value()).toBe("/srv/out");
      expect(app.overrides.converterOutputPath.value()).toBe("/home/u/Downloads");
      expect(app.overrides.customExplorer.value()).toBe("xdg-open");
      expect(app.ocrEngineId()).toBe("paddleocr");
      await app.store.flush();
      expect(localStorage.getItem("vzk_setting:tesseractPath")).toBe("/opt/tess/bin/tesseract");
      expect(localStorage.getItem("vzk_setting:pandocPath")).toBeNull();
      // The row's reset takes the detected path.
      await app.checkTesseract();
      expect(app.overrides.tesseractPath.value()).toBe("/usr/bin/tesseract");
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
      expect(app.selectedImage()).toBe("/pics/first.png");
      const run = app.performOCR();
      await flush();
      ipc.emit("file-drop", ["/pics/second.png"]);
      await flush();
      app.setOcrEngineId("zeln");
      gate.resolve("recognised words");
      await run;
      await app.store.flush();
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
      await app.performOCR();
      expect(app.ocrResult()).toBe(shown);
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
      await app.performOCR();
      expect(app.errorMessage()).toBe("Please select an image first");
      ipc.emit("file-drop", ["/pics/a.png"]);
      await flush();
      app.setOcrEngineId("saas");
      await app.performOCR();
      expect(app.errorMessage()).toBe("Enable Cloud in Settings to use Cloud OCR");
      expect(ipc.callsOf("ocr_image")).toHaveLength(0);
      app.setOcrEngineId("tesseract");
      await app.performOCR();
      expect(app.errorMessage()).toBe("OCR failed: Tesseract failed");
      expect(app.isProcessing()).toBe(false);
    } finally {
      dispose();
    }
  });
});
