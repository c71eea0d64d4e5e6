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

export function createHistoryStore(store: SettingsStore) {
  const [history, setHistory] = createSignal<HistoryRow[]>([]);
  const [disableHistory, setDisableHistory] = createSignal(false);
  const [showClearHistoryConfirm, setShowClearHistoryConfirm] = createSignal(false);

  async function loadHistory(): Promise<void> {
    try {
      const db = await store.getDbHandle();
      const rows = await db.select<HistoryRow>(SQL.loadHistory);
      setHistory(rows);
    } catch (err) {
      console.warn("Failed to load history:", errorText(err));
    }
  }

  /** Writes the row of one recognition run, then reloads the list; failures are only logged. */
  async function recordRun(path: string, preview: string, text: string, engine: string): Promise<void> {
    console.log("[performOCR] Saving to history...");
    try {
      const db = await store.getDbHandle();
      const res = await db.execute(SQL.insertRecord, [path, preview, text, engine, Math.floor(Date.now() / 1000)]);
      console.log("[performOCR] Saved with ID:", res.lastInsertId);
      await loadHistory();
    } catch (err) {
      console.warn("[performOCR] Failed to save history:", errorText(err));
    }
  }

  return {
    history,
    disableHistory,
    setDisableHistory,
    showClearHistoryConfirm,
    setShowClearHistoryConfirm,
    loadHistory,
    recordRun,
  };
}

export type HistoryStore = ReturnType<typeof createHistoryStore>;
