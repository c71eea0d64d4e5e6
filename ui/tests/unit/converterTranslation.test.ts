import { describe, expect, it } from "vitest";
import {
  appendPaths,
  BUILTIN_FORMATS,
  chosenPaths,
  conversionSummary,
  convertButtonLabel,
  documentExtensions,
  formatChoice,
  formatOptions,
} from "../../src/lib/converter";
import {
  defaultPair,
  DOWNLOADING_MESSAGE,
  languageOptions,
  parseProgress,
  progressVisible,
  translationErrorMessage,
} from "../../src/lib/translation";

describe("converter", () => {
  it("labels the convert button by count and progress", () => {
    expect(convertButtonLabel(1, false, 0, 0)).toBe("Convert Document");
    expect(convertButtonLabel(2, false, 0, 0)).toBe("Convert 2 Documents");
    expect(convertButtonLabel(0, false, 0, 0)).toBe("Convert 0 Documents");
    expect(convertButtonLabel(3, true, 1, 3)).toBe("Converting... (1/3)");
  });

  it("summarises a run", () => {
    expect(conversionSummary(3, 2, [{ path: "/docs/sub\\b.md", error: "Pandoc conversion failed: boom" }])).toEqual({
      errorMessage: "Converted 2/3. Errors:\nb.md: Pandoc conversion failed: boom",
      status: "",
    });
    expect(conversionSummary(3, 3, [])).toEqual({ errorMessage: "", status: "Successfully converted 3 documents." });
    expect(conversionSummary(1, 1, []).status).toBe("Successfully converted 1 documents.");
    expect(
      conversionSummary(2, 0, [
        { path: "/a.md", error: "x" },
        { path: "/b.md", error: "y" },
      ]).errorMessage,
    ).toBe("Converted 0/2. Errors:\na.md: x\nb.md: y");
  });

  it("offers Pandoc's formats in upper case, else the built-in four", () => {
    expect(formatOptions([]).map((f) => f.label)).toEqual(["HTML", "Word (DOCX)", "PDF", "Markdown"]);
    expect(formatOptions(["gfm", "html"])).toEqual([
      { value: "gfm", label: "GFM" },
      { value: "html", label: "HTML" },
    ]);
    expect(formatChoice("docx", BUILTIN_FORMATS)).toEqual({ value: "docx", label: "Word (DOCX)" });
    expect(formatChoice("gfm", formatOptions(["gfm"]))).toEqual({ value: "gfm", label: "GFM" });
  });

  it.each([
    [["markdown"], ["md", "markdown", "txt"]],
    [["latex", "html"], ["tex", "latex", "ltx", "html", "htm", "xhtml"]],
    [["gfm", "commonmark", "markdown_strict"], ["md", "markdown", "txt"]],
    [["docx", "odt", "epub", "rst", "jira"], ["docx", "odt", "epub", "rst"]],
    [[], []],
  ])("the document dialog for Pandoc's input formats %j lists the extensions %j", (formats, extensions) => {
    expect(documentExtensions(formats)).toEqual(extensions);
  });

  it("keeps each path once at its first place", () => {
    expect(appendPaths(["/a", "/b"], ["/b", "/c", "/a", "/c"])).toEqual(["/a", "/b", "/c"]);
    expect(chosenPaths(null)).toEqual([]);
    expect(chosenPaths("/one")).toEqual(["/one"]);
    expect(chosenPaths(["/x", "/y"])).toEqual(["/x", "/y"]);
  });
});

describe("translation", () => {
  const pick = (codes: string[]) => {
    const p = defaultPair(languageOptions(codes), null, null);
    return [p.source?.label ?? null, p.target?.label ?? null];
  };

  it("chooses the default pair", () => {
    expect(pick(["de", "en", "es", "fr"])).toEqual(["EN", "ES"]);
    expect(pick(["de", "fr"])).toEqual(["DE", "FR"]);
    expect(pick(["es", "fr"])).toEqual(["ES", "ES"]);
    expect(pick(["de"])).toEqual([null, null]);
    expect(pick([])).toEqual([null, null]);
  });

  it("keeps a choice already made", () => {
    const langs = languageOptions(["de", "en", "es"]);
    expect(defaultPair(langs, langs[0], null)).toEqual({ source: langs[0], target: langs[2] });
  });

  it("reads progress payloads as decimal numbers", () => {
    const cases: [unknown, number | null][] = [
      ["42.0", 42],
      [" 7.5 ", 7.5],
      ["100.0", 100],
      ["0.0", 0],
      ["abc", null],
      ["", null],
      ["12abc", null],
      [null, null],
      [33, 33],
    ];
    for (const [payload, value] of cases) expect(parseProgress(payload), String(payload)).toBe(value);
    expect([0, 0.1, 42, 99.9, 100, 120].map(progressVisible)).toEqual([false, true, true, true, false, false]);
  });

  it("maps translation errors", () => {
    expect(translationErrorMessage("Installing package")).toBe(DOWNLOADING_MESSAGE);
    expect(translationErrorMessage("Error: download failed")).toBe(DOWNLOADING_MESSAGE);
    expect(translationErrorMessage("Download failed")).toBe("Translation failed: Download failed");
    expect(translationErrorMessage("Error: No package found for xx -> en\n")).toBe(
      "Translation failed: Error: No package found for xx -> en\n",
    );
  });
});
