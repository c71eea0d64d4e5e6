import { describe, expect, it } from "vitest";
import {
  ENGINE_OPTIONS,
  firstAvailableEngine,
  offeredEngines,
  pickDefaultEngine,
  providerFromService,
  saasLabel,
  withEngine,
  withoutEngine,
  type EngineId,
} from "../../src/lib/engines";
import { platformFlags } from "../../src/lib/platform";
import { permutations } from "./fakeIpc";
import {
  fallbackTab,
  initialTabs,
  slideDirectionFor,
  withConverter,
  withConverterAtSecond,
  withoutTab,
  withTranslation,
  type TabOption,
} from "../../src/lib/tabs";


const ids = (tabs: TabOption[]) => tabs.map((t) => t.value);

describe("tab order", () => {
  it("starts without the tool tabs", () => {
    expect(ids(initialTabs())).toEqual(["extractor", "batch", "settings", "history"]);
  });

  it("is the same for every order of insertions", () => {
    const ops = [withConverter, withTranslation];
    for (const order of permutations(ops)) {
      const tabs = order.reduce((t, op) => op(t), initialTabs());
      expect(ids(tabs)).toEqual(["extractor", "batch", "converter", "translation", "settings", "history"]);
    }
  });

  it("inserts at the second place without Batch Extractor and never twice", () => {
    const noBatch = withoutTab(initialTabs(), "batch");
    expect(ids(withConverter(noBatch))).toEqual(["extractor", "converter", "settings", "history"]);
    expect(ids(withTranslation(noBatch))).toEqual(["extractor", "translation", "settings", "history"]);
    expect(ids(withConverterAtSecond(withConverter(initialTabs())))).toEqual(["extractor", "batch", "converter", "settings", "history"]);
  });

  it("falls back to Settings, then the first tab, then the extractor", () => {
    expect(fallbackTab(initialTabs())).toBe("settings");
    expect(fallbackTab(withoutTab(initialTabs(), "settings"))).toBe("extractor");
    expect(fallbackTab([])).toBe("extractor");
  });

  it("slides right to a later tab and left to an earlier one", () => {
    const tabs = initialTabs();
    expect(slideDirectionFor(tabs, "history", "extractor")).toBe("left");
    expect(slideDirectionFor(tabs, "extractor", "settings")).toBe("right");
  });
});

describe("engine list", () => {
  const all = () => ENGINE_OPTIONS.map((o) => ({ ...o }));
  const values = (l: { value: EngineId }[]) => l.map((o) => o.value);

  it("re-adds an engine in engine order", () => {
    expect(values(withEngine(withoutEngine(all(), "tesseract"), "tesseract"))).toEqual(["zeln", "tesseract", "paddleocr", "native", "saas"]);
    expect(values(withEngine(all(), "zeln"))).toHaveLength(5);
  });

  it("picks the first available engine in engine order", () => {
    expect(firstAvailableEngine(withoutEngine(all(), "zeln"))).toBe("tesseract");
    expect(firstAvailableEngine([])).toBe("zeln");
  });

  it("hides the cloud engine while cloud OCR is off", () => {
    expect(values(offeredEngines(all(), false))).not.toContain("saas");
    expect(values(offeredEngines(all(), true))).toContain("saas");
  });

  it("labels the cloud engine after its provider", () => {
    expect(saasLabel({ label: "Mistral OCR (1 credit/request)", value: "mistral-ocr" })).toBe("Cloud OCR | Mistral OCR (1 credit/request) (proprietary)");
    expect(saasLabel({ value: "x" })).toBe("Cloud OCR | x (proprietary)");
    expect(saasLabel(null)).toBe("Cloud OCR | cloud (proprietary)");
  });

  it("adds the price note to listed providers", () => {
    expect(providerFromService({ id: "Gemini-X", name: "" }).label).toBe("Gemini-X (10 credits/request)");
    expect(providerFromService({ id: "mistral-2", name: "Mistral 2", isAsync: true })).toEqual({ value: "mistral-2", label: "Mistral 2 (1 credit/request)", isAsync: true });
    expect(providerFromService({ id: "other", name: "Other" }).label).toBe("Other");
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64)", "paddleocr"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "native"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "native"],
  ])("default engine for %s is %s", (ua, id) => {
    expect(pickDefaultEngine(ua)).toBe(id);
  });
});

describe("platform flags", () => {
  it.each([
    ["linux", "Mozilla/5.0 (X11; Linux x86_64)", { isWindows: false, isLinux: true, isMobile: false, bodyClass: "platform-linux" }],
    ["android", "Mozilla/5.0 (Linux; Android 14)", { isWindows: false, isLinux: true, isMobile: true, bodyClass: "platform-mobile" }],
    ["windows", "Mozilla/5.0 (Windows NT 10.0)", { isWindows: true, isLinux: false, isMobile: false, bodyClass: null }],
    [null, "Mozilla/5.0 (X11; Linux x86_64)", { isWindows: false, isLinux: true, isMobile: false, bodyClass: "platform-linux" }],
    [null, "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Mobile", { isWindows: false, isLinux: false, isMobile: true, bodyClass: "platform-mobile" }],
  ] as const)("os %s", (os, ua, flags) => {
    expect(platformFlags(os, ua)).toEqual(flags);
  });
});
