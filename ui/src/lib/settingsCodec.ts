// Reading stored settings into the values the page applies, and the text forms it stores.

import { isBuiltinProviderId, isEngineId, type EngineId } from "./engines";

export const OVERRIDE_KEYS = [
  "tesseractPath",
  "pandocPath",
  "argosPath",
  "customExplorer",
  "defaultPath",
  "converterOutputPath",
  "batchOutputPath",
  "clipboardDownloadPath",
] as const;
export type OverrideKey = (typeof OVERRIDE_KEYS)[number];

/** What a load of the stored settings changes; absent members keep their current value. */
export interface DecodedSettings {
  ocrEngine?: EngineId;
  expectSingleChar?: boolean;
  disableHistory?: boolean;
  saasEnabled?: boolean;
  convertOutputFormat?: string;
  saasBaseUrl?: string;
  saasDefaultProvider?: string;
  saasRequestTimeoutMs?: number;
  /** Override keys with a non-empty stored value; their toggles go on. */
  overrides: Partial<Record<OverrideKey, string>>;
}

/**
 * A cloud base address the page is willing to send the API key to: https, or plain http
 * only to this machine.
 */
export function isAcceptableBaseUrl(value: string): boolean {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  if (url.protocol === "https:") return true;
  if (url.protocol !== "http:") return false;
  const host = url.hostname.toLowerCase();
  return host === "localhost" || host === "[::1]" || /^127(\.\d{1,3}){3}$/.test(host);
}

/** A stored time-out: whole milliseconds greater than zero. */
export function parseTimeoutMs(value: string): number | undefined {
  if (value.trim() === "") return undefined;
  const n = Number(value);
  return Number.isSafeInteger(n) && n > 0 ? n : undefined;
}

function flag(value: string | undefined): boolean | undefined {
  return value ? value === "true" : undefined;
}

export function decodeSettings(stored: Readonly<Record<string, string>>): DecodedSettings {
  const get = (k: string): string | undefined => {
    const v = stored[k];
    return typeof v === "string" ? v : undefined;
  };
  const out: DecodedSettings = { overrides: {} };

  const engine = get("ocrEngine");
  if (isEngineId(engine)) out.ocrEngine = engine;
  out.expectSingleChar = flag(get("expectSingleChar"));
  out.disableHistory = flag(get("disableHistory"));
  out.saasEnabled = flag(get("saasEnabled"));

  for (const key of OVERRIDE_KEYS) {
    const v = get(key);
    if (v) out.overrides[key] = v;
  }

  // A format or provider that only Pandoc or the cloud service offers is taken as stored; it is
  // checked against the offered list once that list has loaded.
  const format = get("convertOutputFormat");
  if (format) out.convertOutputFormat = format;

  const base = get("saasBaseUrl");
  if (base && isAcceptableBaseUrl(base)) out.saasBaseUrl = base;

  const provider = get("saasDefaultProvider");
  if (provider) {
    out.saasDefaultProvider = provider;
  } else {
    const model = get("saasDefaultModel");
    if (isBuiltinProviderId(model)) out.saasDefaultProvider = model;
  }

  const timeout = get("saasRequestTimeoutMs");
  if (timeout !== undefined) {
    const ms = parseTimeoutMs(timeout);
    if (ms !== undefined) out.saasRequestTimeoutMs = ms;
  }

  for (const k of Object.keys(out) as (keyof DecodedSettings)[]) if (out[k] === undefined) delete out[k];
  return out;
}

/** The text form of a value as stored: "true"/"false" for a flag, decimal for a number. */
export function settingText(value: boolean | number | string): string {
  if (typeof value === "boolean") return value ? "true" : "false";
  return String(value);
}
