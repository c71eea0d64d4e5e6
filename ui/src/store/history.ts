// The recognition history: the newest rows of the local database, the history switch and the
// confirmation of clearing it.

import { createSignal } from "solid-js";
import { errorText } from "../bridge";
import { SQL, type SettingsStore } from "./settingsStore";

export interface HistoryRow {
  id: number;
  image_path: string;
  image_base64_thumbnail: string;
  ocr_result: string;
  engine_used: string;
  created_at: number;
}

/** Whole rows by id; the ids are bound as parameters $1 … $n. */
function recordsById(n: number): string {
  return `SELECT * FROM ocr_records WHERE id IN (${Array.from({ length: n }, (_, i) => `$${i + 1}`).join(", ")})`;
}

export function createHistoryStore(store: SettingsStore) {
  const [history, setHistory] = createSignal<HistoryRow[]>([]);
  const [disableHistory, setDisableHistory] = createSignal(false);
  const [showClearHistoryConfirm, setShowClearHistoryConfirm] = createSignal(false);
  /** Whether the list has been read once: until a view shows it, a run has nothing to bring up to date. */
  let listRead = false;

  /**
   * Brings the list in line with the database: the ids of the newest rows are read, and only
   * the rows the list does not hold yet are fetched whole (their thumbnails are whole pictures,
   * too large to read again at every tab change or run). An empty list is read in one go.
   */
  async function loadHistory(): Promise<void> {
    console.log("[loadHistory] Fetching history...");
    try {
      const db = await store.getDbHandle();
      const held = new Map(history().map((r) => [r.id, r]));
      let rows: HistoryRow[];
      if (held.size === 0) {
        rows = await db.select<HistoryRow>(SQL.loadHistory);
      } else {
        const ids = (await db.select<{ id: number }>(SQL.historyIds)).map((r) => r.id);
        const missing = ids.filter((id) => !held.has(id));
        if (missing.length) {
          for (const r of await db.select<HistoryRow>(recordsById(missing.length), missing)) held.set(r.id, r);
        }
        rows = ids.map((id) => held.get(id)).filter((r): r is HistoryRow => r !== undefined);
      }
      // The rows hold recognised texts and whole thumbnails: the log names them by id only.
      console.log("[loadHistory] Received records:", rows.length, rows.map((r) => r.id));
      setHistory(rows);
      listRead = true;
      console.log("[loadHistory] History state updated, length:", rows.length);
    } catch (err) {
      console.warn("[loadHistory] Failed to load history:", errorText(err));
    }
  }

  async function deleteHistoryItem(id: number): Promise<void> {
    try {
      const db = await store.getDbHandle();
      await db.execute(SQL.deleteRecord, [id]);
    } catch (err) {
      console.warn("Failed to delete history item:", errorText(err));
      return;
    }
    setHistory((rows) => rows.filter((r) => r.id !== id));
    await loadHistory();
  }

  async function clearHistory(): Promise<void> {
    try {
      const db = await store.getDbHandle();
      await db.execute(SQL.clearRecords);
    } catch (err) {
      console.warn("Failed to clear history:", errorText(err));
      return;
    }
    setHistory([]);
    await loadHistory();
  }

  /**
   * Writes the row of one recognition run, then brings the list up to date if it has been read;
   * otherwise the first view that shows it reads it whole. Failures are only logged.
   */
  async function recordRun(path: string, preview: string, text: string, engine: string): Promise<void> {
    console.log("[performOCR] Saving to history...");
    try {
      const db = await store.getDbHandle();
      const res = await db.execute(SQL.insertRecord, [path, preview, text, engine, Math.floor(Date.now() / 1000)]);
      console.log("[performOCR] Saved with ID:", res.lastInsertId);
    } catch (err) {
      console.warn("[performOCR] Failed to save history:", errorText(err));
      return;
    }
    if (listRead) await loadHistory();
  }

  return {
    history,
    disableHistory,
    setDisableHistory,
    showClearHistoryConfirm,
    setShowClearHistoryConfirm,
    loadHistory,
    deleteHistoryItem,
    clearHistory,
    recordRun,
  };
}

export type HistoryStore = ReturnType<typeof createHistoryStore>;
