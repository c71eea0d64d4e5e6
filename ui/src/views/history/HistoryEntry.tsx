import { Button } from "@kobalte/core/button";
import { createSignal, onMount, Show, type JSX } from "solid-js";
import { FallbackImage } from "../../components/FallbackImage";
import { BinIcon } from "../../components/icons";
import { Tooltip } from "../../components/Tooltip";
import { fileNameOf } from "../../lib/ocrText";
import type { HistoryRow } from "../../store/history";
import styles from "./History.module.css";

/** `created_at` seconds in the view's locale: medium date, short time. */
export function formatHistoryDate(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

/** The recognised text cut to three lines; the whole text in a tooltip when it was cut. */
function ClampedText(props: { text: string }): JSX.Element {
  const [overflowed, setOverflowed] = createSignal(false);
  let box: HTMLDivElement | undefined;
  // Measured once when the entry is first shown.
  onMount(() => requestAnimationFrame(() => setOverflowed(!!box && box.scrollHeight > box.clientHeight + 1)));
  const body = () => (
    <div ref={box} class={styles.text} tabIndex={overflowed() ? 0 : undefined}>
      {props.text}
    </div>
  );
  return (
    <Show when={overflowed()} fallback={body()}>
      <Tooltip content={props.text}>{body()}</Tooltip>
    </Show>
  );
}

export function HistoryEntry(props: { row: HistoryRow; onOpen: (row: HistoryRow) => void; onDelete: (id: number) => void }): JSX.Element {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      props.onOpen(props.row);
    }
  };
  const name = () => fileNameOf(props.row.image_path ?? "") || "Image";
  return (
    <div class={styles.entry} role="button" tabIndex={0} onClick={() => props.onOpen(props.row)} onKeyDown={onKeyDown}>
      <div class={styles.thumb}>
        <Show when={props.row.image_base64_thumbnail} fallback={<span class={styles.noPreview}>No Preview</span>}>
          <FallbackImage src={props.row.image_base64_thumbnail} alt={name()} fallback={<span class={styles.noPreview}>No preview</span>} />
        </Show>
      </div>
      <div class={styles.details}>
        <div class={styles.meta}>
          <span class={styles.engine}>{(props.row.engine_used ?? "").toUpperCase()}</span>
          <span class={styles.date}>{formatHistoryDate(props.row.created_at)}</span>
          <Tooltip content="Delete from history">
            <Button
              class={`icon-button ${styles.delete}`}
              aria-label="Delete from history"
              onClick={(e: MouseEvent) => {
                e.stopPropagation();
                props.onDelete(props.row.id);
              }}
              onKeyDown={(e: KeyboardEvent) => e.stopPropagation()}
            >
              <BinIcon />
            </Button>
          </Tooltip>
        </div>
        <ClampedText text={props.row.ocr_result ?? ""} />
      </div>
    </div>
  );
}
