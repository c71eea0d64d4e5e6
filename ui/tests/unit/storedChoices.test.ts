import { beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsStore } from "../../src/store/settingsStore";
import { bootApp } from "./appHarness";

const NO_TOOLS = { tesseract: null, pandoc: null, argos: null, explorer: null };
const PANDOC = { ...NO_TOOLS, pandoc: "/usr/bin/pandoc" };

beforeEach(() => {
  SettingsStore.resetForTests();
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

describe("a stored choice at the next start", () => {
  it.each([
    ["a format only Pandoc offers, still offered", "odt", { get_default_paths: PANDOC, get_pandoc_formats: ["html", "odt"] }, "odt"],
    ["a format Pandoc no longer offers", "odt", { get_default_paths: PANDOC, get_pandoc_formats: ["html", "docx"] }, "html"],
    ["a format only Pandoc offers, without Pandoc", "epub", { get_default_paths: NO_TOOLS }, "html"],
    ["a built-in format, without Pandoc", "docx", { get_default_paths: NO_TOOLS }, "docx"],
  ])("%s", async (_name, stored, answers, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { app, sql, dispose } = await bootApp(answers, { convertOutputFormat: stored });
    try {
      expect(app.tools.convertOutputFormat()).toBe(expected);
      await app.settings.flush();
      expect(sql.db.exec("SELECT value FROM settings WHERE key = 'convertOutputFormat'")[0].values[0][0]).toBe(expected);
    } finally {
      dispose();
    }
  });

  it("keeps a provider the cloud service listed, and sends it with a cloud run", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { app, dispose } = await bootApp({}, { saasDefaultProvider: "mistral-ocr-fake", saasEnabled: "true" });
    try {
      expect(app.engines.saasDefaultProvider()).toBe("mistral-ocr-fake");
      expect(app.engines.saasOptionsFor("saas")?.providerId).toBe("mistral-ocr-fake");
    } finally {
      dispose();
    }
  });
});

describe("start-up failures", () => {
  it.each([
    ["the diagnostics", { get_cli_diagnostics: () => Promise.reject("pandoc hung") }, ["Background initialization error:"]],
    ["the download folder", { get_downloads_path: () => Promise.reject("no folder") }, ["Failed to get downloads path:"]],
    ["the explorer command", { get_default_explorer_command: () => Promise.reject("no command") }, ["Failed to get default explorer command:"]],
    ["the native engine check", { is_native_ocr_available: () => Promise.reject("no answer") }, ["Failed to check native OCR:"]],
    [
      "the tool and start-folder lookup",
      { get_default_paths: () => Promise.reject("no answer") },
      ["Failed to check Tesseract:", "Failed to check Pandoc:", "Failed to check Argos:"],
    ],
  ])("a failure of %s is logged as what failed and not shown as an engine failure", async (_name, answers, logged) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { app, dispose } = await bootApp(answers);
    try {
      expect(warn.mock.calls.map((c) => c[0])).toEqual(expect.arrayContaining(logged));
      expect(warn.mock.calls.map((c) => c[0])).not.toContain("Failed to check CLI diagnostics:");
      expect(app.extractor.errorMessage()).toBe("");
    } finally {
      dispose();
    }
  });
});
