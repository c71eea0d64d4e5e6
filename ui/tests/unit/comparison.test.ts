import { describe, expect, it } from "vitest";
import {
  badgeVariant,
  brLines,
  COMPARISON_ENTRIES,
  disabledEngineIds,
  mathIcon,
  privacyIcon,
  sortedEntries,
  speedIcon,
  starsFor,
  structureIcon,
} from "../../src/lib/comparison";
import { ENGINE_OPTIONS, offeredEngines } from "../../src/lib/engines";

describe("comparison table rules", () => {
  it("orders the entries by accuracy, highest first", () => {
    expect(sortedEntries(COMPARISON_ENTRIES).map((e) => e.id)).toEqual(["saas", "native", "paddleocr", "tesseract", "zeln"]);
  });

  it("keeps the list order for equal scores", () => {
    const a = { ...COMPARISON_ENTRIES[3], id: "zeln" as const, accuracyScore: 2 };
    const b = { ...COMPARISON_ENTRIES[2], id: "tesseract" as const, accuracyScore: 2 };
    expect(sortedEntries([a, b]).map((e) => e.id)).toEqual(["zeln", "tesseract"]);
  });

  it.each([
    [3.5, 3, true],
    [4, 4, false],
    [1, 1, false],
    [2.49, 2, false],
    [5, 5, false],
  ])("score %d gives %i full stars, half %s", (score, full, half) => {
    expect(starsFor(score)).toEqual({ full, half });
  });

  it.each([
    ["Recommended", "success"],
    ["Best Accuracy", "success"],
    ["Legacy", "warning"],
    ["Early Alpha", "error"],
    ["Pro", "info"],
    ["Best Legacy", "success"],
  ])("badge %s is %s", (badge, variant) => {
    expect(badgeVariant(badge)).toBe(variant);
  });

  it.each([
    [speedIcon, "Slowest (Network and heavy models)", "snail"],
    [speedIcon, "Slow (Heavy ML)", "hourglass"],
    [speedIcon, "Fastest (OS optimized)", "bolt"],
    [speedIcon, "Fast", "bolt"],
    [speedIcon, "Medium", "gauge"],
    [privacyIcon, "Offline / Safe", "check"],
    [privacyIcon, "Online (Uploads to x)", "warning"],
    [structureIcon, "None", "cross"],
    [structureIcon, "Basic (can detect lines)", "warning"],
    [structureIcon, "Preserves Tables & Headers", "check"],
    [mathIcon, "Garbled symbols", "cross"],
    [mathIcon, "Garbage", "cross"],
    [mathIcon, "Hit or Miss", "warning"],
    [mathIcon, "Good LaTeX & Code Blocks", "check"],
  ])("%o of %s is %s", (rule, text, icon) => {
    expect(rule(text)).toBe(icon);
  });

  it("splits the language text at its line-break markers", () => {
    expect(brLines(COMPARISON_ENTRIES[0].languages)).toEqual(["System Dependent", "Win: Matches installed packs.", "Mac: Fixed list (~20 major)"]);
  });

  it("lets only paddleocr and zeln be chosen on Linux without Tesseract and cloud", () => {
    const offered = offeredEngines(
      ENGINE_OPTIONS.filter((o) => o.value === "zeln" || o.value === "paddleocr" || o.value === "saas"),
      false,
    );
    expect(disabledEngineIds(offered)).toEqual(["tesseract", "native", "saas"]);
  });
});
