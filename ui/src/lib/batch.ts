// The batch run: naming of the output files, the merged text, and the sequential run over a
// snapshot of the input list with the OCR and write steps handed in.

import { errorText } from "../bridge";
import { fileNameOf, regionArray, regionText } from "./ocrText";

export type BatchStatus = "pending" | "processing" | "success" | "error";

export interface BatchFileItem {
  path: string;
  status: BatchStatus;
  result?: string;
  error?: string;
}

export const DEFAULT_MERGED_NAME = "batch_result.txt";

/** The item's name: its path's last segment, or "file_{index}" when that is empty. */
export function batchItemName(path: string, index: number): string {
  return fileNameOf(path) || `file_${index}`;
}

/** The name up to its last "."; the whole name when that leaves nothing. */
export function stemOf(name: string): string {
  const dot = name.lastIndexOf(".");
  const stem = dot >= 0 ? name.slice(0, dot) : "";
  return stem || name;
}

/** The per-file output path: folder, "/", stem and ".txt"; the folder is used as typed. */
export function perFileOutputPath(folder: string, name: string): string {
  return `${folder}/${stemOf(name)}.txt`;
}

/** One item's block of the merged file. */
export function mergeBlock(name: string, text: string): string {
  return `\n--- File: ${name} ---\n${text}\n`;
}

/**
 * The text written for one answer: "[UNK]" becomes a blank, and a Paddle region list (an
 * array that is empty or whose first element has `text`) becomes its texts joined by line feeds.
 */
export function batchText(answer: string): string {
  const text = answer.split("[UNK]").join(" ");
  const list = regionArray(text);
  return list ? list.map(regionText).join("\n") : text;
}

/** Splits an "Images & PDF" dialog answer into paths. */
export function dialogPaths(answer: unknown): string[] {
  const list = Array.isArray(answer) ? answer : answer === null || answer === undefined ? [] : [answer];
  return list.filter((p): p is string => typeof p === "string" && p !== "");
}

/** The list with the new paths appended as pending items, skipping paths it already holds. */
export function withAddedPaths(items: readonly BatchFileItem[], paths: readonly string[]): BatchFileItem[] {
  const seen = new Set(items.map((i) => i.path));
  const out = [...items];
  for (const path of paths) {
    if (seen.has(path)) continue;
    seen.add(path);
    out.push({ path, status: "pending" });
  }
  return out;
}

export interface BatchRunSteps {
  /** Recognises one file and answers the engine's text. */
  ocr: (path: string) => Promise<string>;
  /** Writes one text file. */
  write: (path: string, content: string) => Promise<void>;
  /** Called when an item changes; `index` is its place in the snapshot. */
  onItem: (index: number, item: BatchFileItem) => void;
  /** Called after each item with the number done. */
  onProgress: (done: number, total: number) => void;
  /** Called when the merged file could not be written. */
  onMergedWriteFailed: (error: unknown) => void;
}

export interface BatchRunSettings {
  outputDir: string;
  merge: boolean;
  mergedName: string;
}

/**
 * Runs the items one after another: recognise, then write (per file), each failure marking
 * only its item; with merging on, one file with the blocks of the items that succeeded.
 */
export async function runBatch(snapshot: readonly BatchFileItem[], settings: BatchRunSettings, steps: BatchRunSteps): Promise<void> {
  const total = snapshot.length;
  let merged = "";
  for (let i = 0; i < total; i++) {
    const path = snapshot[i].path;
    steps.onItem(i, { path, status: "processing" });
    try {
      const text = batchText(await steps.ocr(path));
      const name = batchItemName(path, i);
      if (settings.merge) merged += mergeBlock(name, text);
      else await steps.write(perFileOutputPath(settings.outputDir, name), text);
      steps.onItem(i, { path, status: "success", result: text });
    } catch (err) {
      console.error(`Error processing ${path}:`, err);
      steps.onItem(i, { path, status: "error", error: errorText(err) });
    }
    steps.onProgress(i + 1, total);
  }
  if (settings.merge && merged !== "") {
    try {
      await steps.write(`${settings.outputDir}/${settings.mergedName}`, merged);
    } catch (err) {
      console.error("Failed to write merged output:", err);
      steps.onMergedWriteFailed(err);
    }
  }
}
