// The tab list: its master order and the insertion rules of the tool probes, written so that
// any order of the probes' answers gives the same list.

export type TabId = "extractor" | "batch" | "converter" | "translation" | "settings" | "history";

export interface TabOption {
  value: TabId;
  label: string;
}

export const MASTER_TABS: readonly TabOption[] = [
  { value: "extractor", label: "Extractor" },
  { value: "batch", label: "Batch Extractor" },
  { value: "converter", label: "Converter" },
  { value: "translation", label: "Translation" },
  { value: "settings", label: "Settings" },
  { value: "history", label: "History" },
];

export function tabOption(id: TabId): TabOption {
  return { ...MASTER_TABS.find((t) => t.value === id)! };
}

/** The tabs shown before any tool has been found. */
export function initialTabs(): TabOption[] {
  return MASTER_TABS.filter((t) => t.value !== "converter" && t.value !== "translation").map((t) => ({ ...t }));
}

function has(tabs: readonly TabOption[], id: TabId): boolean {
  return tabs.some((t) => t.value === id);
}

function insertAfter(tabs: readonly TabOption[], id: TabId, anchors: readonly TabId[]): TabOption[] {
  if (has(tabs, id)) return [...tabs];
  const out = [...tabs];
  for (const anchor of anchors) {
    const at = out.findIndex((t) => t.value === anchor);
    if (at >= 0) {
      out.splice(at + 1, 0, tabOption(id));
      return out;
    }
  }
  out.splice(Math.min(1, out.length), 0, tabOption(id));
  return out;
}

/** The Converter tab right after Batch Extractor, or second when that tab is absent. */
export function withConverter(tabs: readonly TabOption[]): TabOption[] {
  return insertAfter(tabs, "converter", ["batch"]);
}

/** The Converter tab at the second place, as typing a Pandoc path adds it. */
export function withConverterAtSecond(tabs: readonly TabOption[]): TabOption[] {
  return insertAfter(tabs, "converter", []);
}

/** The Translation tab right after Converter, else after Batch Extractor, else second. */
export function withTranslation(tabs: readonly TabOption[]): TabOption[] {
  return insertAfter(tabs, "translation", ["converter", "batch"]);
}

export function withoutTab(tabs: readonly TabOption[], id: TabId): TabOption[] {
  return tabs.filter((t) => t.value !== id);
}

/** The tab to show when the active one has left the list. */
export function fallbackTab(tabs: readonly TabOption[]): TabId {
  if (has(tabs, "settings")) return "settings";
  return tabs[0]?.value ?? "extractor";
}

/** Direction of the slide when moving from one tab to another. */
export function slideDirectionFor(tabs: readonly TabOption[], from: TabId, to: TabId): "left" | "right" {
  const a = tabs.findIndex((t) => t.value === from);
  const b = tabs.findIndex((t) => t.value === to);
  return b > a ? "right" : "left";
}
