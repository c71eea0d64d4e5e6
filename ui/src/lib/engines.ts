// The engine list: the five engine paths, their order and the rules that keep the offered
// list and the selection consistent.

export type EngineId = "zeln" | "tesseract" | "paddleocr" | "native" | "saas";

export interface OcrOption {
  value: EngineId;
  label: string;
  description: string;
}

/** Engine order used for every sort and for the fall-back choice. */
export const ENGINE_ORDER: readonly EngineId[] = ["zeln", "tesseract", "paddleocr", "native", "saas"];

export const ENGINE_OPTIONS: readonly OcrOption[] = [
  { value: "zeln", label: "Simple OCR | zeln (English-only, early preview)", description: "Early preview; low accuracy; fast on small English text" },
  { value: "tesseract", label: "Standard OCR | tesseract", description: "Good for most text" },
  { value: "paddleocr", label: "Advanced OCR | paddleocr", description: "Good for complex layouts" },
  { value: "native", label: "Native OCR | native (proprietary)", description: "Uses OS built-in OCR" },
  { value: "saas", label: "Cloud OCR | cloud", description: "High accuracy cloud models" },
];

export function isEngineId(v: unknown): v is EngineId {
  return typeof v === "string" && (ENGINE_ORDER as readonly string[]).includes(v);
}

export function engineOption(id: EngineId): OcrOption {
  return { ...ENGINE_OPTIONS.find((o) => o.value === id)! };
}

/** `native` on Windows and macOS user agents, `paddleocr` everywhere else. */
export function pickDefaultEngine(userAgent: string): EngineId {
  const ua = userAgent.toLowerCase();
  return ua.includes("windows") || ua.includes("mac") ? "native" : "paddleocr";
}

export function sortByEngineOrder(list: readonly OcrOption[]): OcrOption[] {
  return [...list].sort((a, b) => ENGINE_ORDER.indexOf(a.value) - ENGINE_ORDER.indexOf(b.value));
}

/** Adds the engine if it is missing and re-sorts the list in engine order. */
export function withEngine(list: readonly OcrOption[], id: EngineId): OcrOption[] {
  return sortByEngineOrder(list.some((o) => o.value === id) ? list : [...list, engineOption(id)]);
}

export function withoutEngine(list: readonly OcrOption[], id: EngineId): OcrOption[] {
  return list.filter((o) => o.value !== id);
}

/** First engine of the engine order that the list holds; the list's first entry otherwise; zeln for an empty list. */
export function firstAvailableEngine(list: readonly OcrOption[]): EngineId {
  for (const id of ENGINE_ORDER) if (list.some((o) => o.value === id)) return id;
  return list[0]?.value ?? "zeln";
}

/** The engines offered to the user: everything but the cloud engine while cloud OCR is off. */
export function offeredEngines(list: readonly OcrOption[], saasEnabled: boolean): OcrOption[] {
  return saasEnabled ? [...list] : list.filter((o) => o.value !== "saas");
}

/** Caption of the cloud engine after the selected provider. */
export function saasLabel(provider: { label?: string; value?: string } | null | undefined): string {
  const name = provider?.label || provider?.value || "cloud";
  return `Cloud OCR | ${name} (proprietary)`;
}

/** Replaces the cloud option's caption; other options keep theirs. */
export function withSaasLabel(list: readonly OcrOption[], label: string): OcrOption[] {
  return list.map((o) => (o.value === "saas" && o.label !== label ? { ...o, label } : o));
}

export interface ProviderOption {
  value: string;
  label: string;
  isAsync: boolean;
}

export const BUILTIN_PROVIDERS: readonly ProviderOption[] = [
  { value: "vertex-gemini-3-pro", label: "Gemini 3 Pro (10 credits/request)", isAsync: false },
  { value: "mistral-ocr", label: "Mistral OCR (1 credit/request)", isAsync: true },
];

export const DEFAULT_PROVIDER_ID = "mistral-ocr";

export function isBuiltinProviderId(v: unknown): v is string {
  return typeof v === "string" && BUILTIN_PROVIDERS.some((p) => p.value === v);
}

/** A provider as the cloud service lists it, turned into an option with its price note. */
export function providerFromService(p: { id: string; name?: string | null; isAsync?: boolean }): ProviderOption {
  const id = p.id.toLowerCase();
  let label = p.name || p.id;
  if (id.includes("gemini")) label += " (10 credits/request)";
  else if (id.includes("mistral")) label += " (1 credit/request)";
  return { value: p.id, label, isAsync: !!p.isAsync };
}
