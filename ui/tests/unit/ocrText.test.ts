import { describe, expect, it } from "vitest";
import type { EngineId } from "../../src/lib/engines";
import {
  cleanOcrAnswer,
  copyAllText,
  fileNameOf,
  formatConfidence,
  historyText,
  isPdfPath,
  NO_TEXT_PLACEHOLDER as NONE,
  parseResultCards,
  shouldRecordHistory,
} from "../../src/lib/ocrText";

describe("cleanOcrAnswer", () => {
  it.each<[string, EngineId, boolean, string]>([
    ["Hello [UNK]world", "paddleocr", false, "Hello  world"],
    ["[UNK]", "tesseract", false, NONE],
    ["  \n\t ", "tesseract", false, NONE],
    ["", "paddleocr", false, NONE],
    [" [] ", "paddleocr", false, NONE],
    [NONE, "paddleocr", false, NONE],
    ["A", "zeln", false, NONE],
    [" A\n", "zeln", false, NONE],
    ["A", "zeln", true, "A"],
    ["AB", "zeln", false, "AB"],
    ["A", "tesseract", false, "A"],
    ["A", "paddleocr", false, "A"],
    ["é", "zeln", false, NONE],
  ])("%j from %s (single char expected: %s) shows %j", (answer, engine, single, shown) => {
    expect(cleanOcrAnswer(answer, engine, single)).toBe(shown);
  });
});

describe("parseResultCards", () => {
  it("keeps the regions with text, in order", () => {
    const r = JSON.stringify([
      { text: "a", confidence: 0.5 },
      { text: "", confidence: 0.9 },
      { text: "b c", confidence: 0.9876 },
    ]);
    expect(parseResultCards(r)).toEqual([
      { text: "a", confidence: 0.5 },
      { text: "b c", confidence: 0.9876 },
    ]);
  });

  it.each([
    ["", "empty"],
    ["plain text", "no list"],
    [JSON.stringify([{ text: " ", confidence: 1 }, { text: "", confidence: 1 }]), "all blank"],
    ["[{\"text\": \"a\"", "invalid JSON"],
    ["[]", "empty list"],
    [JSON.stringify([{ label: "x" }]), "first element without text"],
    [JSON.stringify(["a", "b"]), "list of strings"],
    [JSON.stringify({ text: "a" }), "object"],
  ])("%j gives no cards (%s)", (r) => {
    expect(parseResultCards(r)).toBeNull();
  });
});

describe("historyText", () => {
  it.each([
    ["plain text", "plain text"],
    [JSON.stringify([{ text: "a", confidence: 0.5 }, { text: "", confidence: 0.9 }]), "a\n"],
    [JSON.stringify([{ text: " ", confidence: 1 }, { text: "", confidence: 1 }]), " \n"],
    ["  [{\"text\":\"x\"},{\"text\":\"y\"}]", "x\ny"],
    ["[not json", "[not json"],
    ["[]", "[]"],
  ])("%j is stored as %j", (text, stored) => {
    expect(historyText(text)).toBe(stored);
  });

  it("records nothing for the placeholder or with history off", () => {
    expect(shouldRecordHistory(NONE, false)).toBe(false);
    expect(shouldRecordHistory("text", true)).toBe(false);
    expect(shouldRecordHistory("text", false)).toBe(true);
  });
});

describe("small rules", () => {
  it("Copy All copies the cards' texts or the whole result", () => {
    const cards = [{ text: "a", confidence: 1 }, { text: "b", confidence: 1 }];
    expect(copyAllText("raw", cards)).toBe("a\nb");
    expect(copyAllText("raw", null)).toBe("raw");
  });

  it.each([
    [0.9876, "98.8"],
    [0.5, "50.0"],
    [1, "100.0"],
    [0, "0.0"],
  ])("confidence %s shows %s", (c, shown) => {
    expect(formatConfidence(c)).toBe(shown);
  });

  it.each([
    ["/home/u/scan.png", "scan.png"],
    ["C:\\Users\\u\\doc.PDF", "doc.PDF"],
    ["name", "name"],
    ["/dir/", ""],
  ])("file name of %s is %j", (p, n) => {
    expect(fileNameOf(p)).toBe(n);
  });

  it("recognises PDF paths in any case", () => {
    expect(isPdfPath("/a/B.PdF")).toBe(true);
    expect(isPdfPath("/a/b.png")).toBe(false);
  });
});
