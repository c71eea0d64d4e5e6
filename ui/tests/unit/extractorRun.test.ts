import { beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsStore } from "../../src/store/settingsStore";
import { bootApp } from "./appHarness";
import { deferred, flush } from "./fakeIpc";

beforeEach(() => {
  SettingsStore.resetForTests();
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const rowCount = (sql: Awaited<ReturnType<typeof bootApp>>["sql"]) => sql.db.exec("SELECT count(*) FROM ocr_records")[0].values[0][0];

describe("a run while the engines initialise", () => {
  it("shows Processing at once and starts one run however often it is pressed", async () => {
    const init = deferred<null>();
    const { app, ipc, sql, dispose } = await bootApp({ initialize_ocr: () => init.promise, ocr_image: "words" });
    try {
      ipc.emit("file-drop", ["/pics/a.png"]);
      await flush();
      const runs = [app.extractor.performOCR(), app.extractor.performOCR(), app.extractor.performOCR()];
      await flush();
      expect(app.extractor.isProcessing()).toBe(true);
      expect(ipc.callsOf("ocr_image")).toHaveLength(0);
      init.resolve(null);
      await Promise.all(runs);
      await flush();
      expect(ipc.callsOf("ocr_image")).toHaveLength(1);
      expect(rowCount(sql)).toBe(1);
      expect(app.extractor.isProcessing()).toBe(false);
      expect(app.extractor.ocrResult()).toBe("words");
    } finally {
      dispose();
    }
  });
});

/**
 * Wraps the fake native side so that the test can hold a command and count the history rows
 * that cross the bridge whole (each with its thumbnail).
 */
function watchBridge() {
  const ipc = window.__GLYPHTIDE_IPC__!;
  const inner = ipc.invoke.bind(ipc);
  const watch = { wholeRows: 0, hold: null as null | { match: RegExp; until: Promise<unknown> } };
  ipc.invoke = async (cmd, args) => {
    const query = String((args as { query?: unknown } | undefined)?.query ?? "");
    if (watch.hold && watch.hold.match.test(query)) await watch.hold.until;
    const answer = await inner(cmd, args);
    if (cmd === "plugin:sql|select" && Array.isArray(answer)) {
      watch.wholeRows += answer.filter((r) => r && typeof r === "object" && "image_base64_thumbnail" in r).length;
    }
    return answer;
  };
  return watch;
}

function addOldRows(sql: Awaited<ReturnType<typeof bootApp>>["sql"], count: number) {
  for (let i = 1; i <= count; i++) {
    sql.db.run(
      "INSERT INTO ocr_records (image_path, image_base64_thumbnail, ocr_result, engine_used, created_at) VALUES ($p, $t, $r, 'tesseract', $c)",
      { $p: `/old/${i}.png`, $t: "data:image/png;base64,AAAA", $r: `old ${i}`, $c: 1_700_000_000 + i },
    );
  }
}

describe("history rows and the list", () => {
  it("ends Processing when the text is shown, before the row is written", async () => {
    const write = deferred<void>();
    const { app, ipc, sql, dispose } = await bootApp({ ocr_image: "words" });
    const watch = watchBridge();
    watch.hold = { match: /^INSERT INTO ocr_records/, until: write.promise };
    try {
      ipc.emit("file-drop", ["/pics/a.png"]);
      await flush();
      await app.extractor.performOCR();
      expect(app.extractor.ocrResult()).toBe("words");
      expect(app.extractor.isProcessing()).toBe(false);
      expect(rowCount(sql)).toBe(0);
      write.resolve();
      await flush();
      expect(sql.db.exec("SELECT ocr_result FROM ocr_records")[0].values).toEqual([["words"]]);
    } finally {
      dispose();
    }
  });

  it("reads only what changed: nothing on a tab change, the new row after a run, the row that moves up after a delete", async () => {
    const { app, ipc, sql, dispose } = await bootApp({ ocr_image: "new text" });
    addOldRows(sql, 51);
    const watch = watchBridge();
    try {
      app.tabs.changeTab("history");
      await flush();
      expect(app.history.history()).toHaveLength(50);
      expect(app.history.history()[0].ocr_result).toBe("old 51");
      expect(watch.wholeRows).toBe(50);

      app.tabs.changeTab("extractor");
      app.tabs.changeTab("translation");
      app.tabs.changeTab("history");
      await flush();
      expect(watch.wholeRows).toBe(50);

      ipc.emit("file-drop", ["/pics/new.png"]);
      await flush();
      await app.extractor.performOCR();
      await flush();
      expect(app.history.history()[0].ocr_result).toBe("new text");
      expect(app.history.history()).toHaveLength(50);
      expect(watch.wholeRows).toBe(51);

      await app.history.deleteHistoryItem(app.history.history()[0].id);
      expect(app.history.history().map((r) => r.ocr_result)).toEqual(Array.from({ length: 50 }, (_, i) => `old ${51 - i}`));
      expect(watch.wholeRows).toBe(52);

      await app.history.clearHistory();
      expect(app.history.history()).toEqual([]);
    } finally {
      dispose();
    }
  });

  it("reads no rows for a run while no view has shown the list, and the whole list once one does", async () => {
    const { app, ipc, sql, dispose } = await bootApp({ ocr_image: "new text" });
    addOldRows(sql, 50);
    const watch = watchBridge();
    try {
      ipc.emit("file-drop", ["/pics/new.png"]);
      await flush();
      await app.extractor.performOCR();
      await flush();
      expect(rowCount(sql)).toBe(51);
      expect(watch.wholeRows).toBe(0);

      app.tabs.changeTab("translation");
      await flush();
      expect(app.history.history()).toHaveLength(50);
      expect(app.history.history()[0].ocr_result).toBe("new text");
      expect(watch.wholeRows).toBe(50);
    } finally {
      dispose();
    }
  });
});

describe("choosing a file whose preview cannot be read", () => {
  it("removes the previous picture and shows the failure", async () => {
    const answers = ["/pics/good.png", "/pics/broken.png"];
    const { app, dispose } = await bootApp({
      "plugin:dialog|open": () => answers.shift(),
      read_image_as_base64: (args: { path: string }) => {
        if (args.path === "/pics/broken.png") throw "Unsupported image format";
        return "data:image/png;base64,GOOD";
      },
    });
    try {
      await app.extractor.selectImage();
      expect(app.extractor.imagePreview()).toBe("data:image/png;base64,GOOD");
      await app.extractor.selectImage();
      expect(app.extractor.selectedImage()).toBe("/pics/broken.png");
      expect(app.extractor.imagePreview()).toBe("");
      expect(app.extractor.errorMessage()).toBe("Failed to load image preview: Unsupported image format");
    } finally {
      dispose();
    }
  });
});

describe("a preview that answers after the selection has moved on", () => {
  type Booted = Awaited<ReturnType<typeof bootApp>>;
  const B = "data:image/png;base64,BBBB";
  /** What happens while the first file's preview is still being read, and what is shown after. */
  const then: [string, string | null, (h: Booted) => unknown, { path: string; preview: string; error: string }][] = [
    ["another file is chosen", "/pics/b.png", (h) => h.app.extractor.selectImage(), { path: "/pics/b.png", preview: B, error: "" }],
    [
      "an unreadable file is chosen",
      "/pics/broken.png",
      (h) => h.app.extractor.selectImage(),
      { path: "/pics/broken.png", preview: "", error: "Failed to load image preview: Unsupported image format" },
    ],
    ["a file is dropped", null, (h) => h.ipc.emit("file-drop", ["/pics/dropped.png"]), { path: "/pics/dropped.png", preview: B, error: "" }],
    ["the file is removed", null, (h) => h.app.extractor.removeFile(), { path: "", preview: "", error: "" }],
  ];
  const cases = then.flatMap(([what, next, act, shown]) => (["answers", "fails"] as const).map((late) => [what, late, next, act, shown] as const));

  it.each(cases)("%s, then the first file's read %s: what is shown belongs to the later choice", async (_what, late, next, act, shown) => {
    const slow = deferred<string>();
    const chosen = ["/pics/slow.png", next];
    const h = await bootApp({
      "plugin:dialog|open": () => chosen.shift(),
      read_image_as_base64: (args: { path: string }) => {
        if (args.path === "/pics/slow.png") return slow.promise;
        if (args.path === "/pics/broken.png") throw "Unsupported image format";
        return B;
      },
    });
    try {
      const first = h.app.extractor.selectImage();
      await flush();
      await act(h);
      await flush();
      if (late === "answers") slow.resolve("data:image/png;base64,SLOW");
      else slow.reject("Cannot read slow.png");
      await first;
      await flush();
      const ex = h.app.extractor;
      expect({ path: ex.selectedImage(), preview: ex.imagePreview(), error: ex.errorMessage() }).toEqual(shown);
    } finally {
      h.dispose();
    }
  });
});
