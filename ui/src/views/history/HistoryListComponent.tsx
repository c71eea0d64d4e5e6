import { Button } from "@kobalte/core/button";
import { For, Show, type JSX } from "solid-js";
import { BinIcon } from "../../components/icons";
import type { HistoryRow } from "../../store/history";
import { HistoryEntry } from "./HistoryEntry";
import styles from "./History.module.css";

export interface HistoryListProps {
  history: readonly HistoryRow[];
  onItemClick: (row: HistoryRow) => void;
  onDelete: (id: number) => void;
  onClearHistory: () => void;
}

export function HistoryListComponent(props: HistoryListProps): JSX.Element {
  return (
    <div class={styles.view}>
      <div class={styles.header}>
        <h2 class={styles.title}>OCR extraction History</h2>
        <Show when={props.history.length > 0}>
          <Button class={styles.clear} onClick={() => props.onClearHistory()}>
            <BinIcon /> Clear History
          </Button>
        </Show>
      </div>
      <Show
        when={props.history.length > 0}
        fallback={
          <div class={styles.empty}>
            <p>No conversions yet.</p>
            <p class={styles.emptyHint}>Select an image and extract text to get started!</p>
          </div>
        }
      >
        <div class={styles.grid}>
          <For each={props.history}>{(row) => <HistoryEntry row={row} onOpen={props.onItemClick} onDelete={props.onDelete} />}</For>
        </div>
      </Show>
    </div>
  );
}
