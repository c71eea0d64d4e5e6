// Rules for what the recognition answers: clean-up, result cards, the text kept in the
// history and the text that "Copy All" copies.

import type { EngineId } from "./engines";

export const NO_TEXT_PLACEHOLDER = "(No text detected in image)";

/** One recognised text region of the Paddle engine. */
export interface PaddleOutputItem {
  text: string;
  confidence: number;
}

/** The answer of `ocr_image` as text, whatever the native side sent. */
export function answerText(answer: unknown): string {
  if (typeof answer === "string") return answer;
  if (answer === null || answer === undefined) return "";
  return JSON.stringify(answer);
}

/**
 * Cleans an engine answer for display: "[UNK]" becomes a blank, and an answer that is blank,
 * an empty list, or (for zeln, unless a single character is expected) one lone character
 * becomes the placeholder.
 */
export function cleanOcrAnswer(answer: string, engine: EngineId, expectSingleChar: boolean): string {
  const text = answer.split("[UNK]").join(" ");
  const trimmed = text.trim();
  if (trimmed === "" || trimmed === "[]") return NO_TEXT_PLACEHOLDER;
  if (engine === "zeln" && Array.from(trimmed).length === 1 && !expectSingleChar) return NO_TEXT_PLACEHOLDER;
  return text;
}

/** A JSON list that is empty or whose first element has a `text` member (the Paddle answer), or null. */
export function regionArray(text: string): unknown[] | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith("[")) return null;
  let value: unknown;
  try {
    value = JSON.parse(trimmed);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  if (value.length === 0) return value;
  const first = value[0];
  if (first === null || typeof first !== "object" || !("text" in first)) return null;
  return value;
}

/** A non-empty region list, or null. */
function regionList(text: string): unknown[] | null {
  const list = regionArray(text);
  return list && list.length ? list : null;
}

export function regionText(e: unknown): string {
  if (e === null || typeof e !== "object") return "";
  const t = (e as { text?: unknown }).text;
  return typeof t === "string" ? t : t === undefined || t === null ? "" : String(t);
}

/** The result cards: the regions with a non-blank text, in order; null when there are none. */
export function parseResultCards(result: string): PaddleOutputItem[] | null {
  if (!result) return null;
  const list = regionList(result);
  if (!list) return null;
  const cards = list
    .map((e) => {
      const c = Number((e as { confidence?: unknown } | null)?.confidence);
      return { text: regionText(e), confidence: Number.isFinite(c) ? c : 0 };
    })
    .filter((c) => c.text.trim() !== "");
  return cards.length ? cards : null;
}

/** The text stored in a history row: a region list becomes its texts joined by line feeds. */
export function historyText(text: string): string {
  const list = regionList(text);
  return list ? list.map(regionText).join("\n") : text;
}

/** Whether a run's text is recorded in the history. */
export function shouldRecordHistory(text: string, disableHistory: boolean): boolean {
  return !disableHistory && text !== NO_TEXT_PLACEHOLDER;
}

/** What "Copy All" copies: the cards' texts joined by line feeds, else the whole result. */
export function copyAllText(result: string, cards: readonly PaddleOutputItem[] | null): string {
  return cards ? cards.map((c) => c.text).join("\n") : result;
}

/** Confidence 0..1 as a percentage with exactly one decimal (0.9876 gives "98.8"). */
export function formatConfidence(confidence: number): string {
  return (confidence * 100).toFixed(1);
}

/** The part of a path after its last "/" or "\". */
export function fileNameOf(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(at + 1);
}

export function isPdfPath(path: string): boolean {
  return path.toLowerCase().endsWith(".pdf");
}
