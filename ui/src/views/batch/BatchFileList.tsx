import { Button } from "@kobalte/core/button";
import { For, Match, Show, Switch, type JSX } from "solid-js";
import { AlertCircleIcon, CheckIcon, ClockIcon, CloseIcon } from "../../components/icons";
import { Tooltip } from "../../components/Tooltip";
import type { BatchFileItem } from "../../lib/batch";
import { fileNameOf } from "../../lib/ocrText";
import styles from "./Batch.module.css";

function StatusIcon(props: { status: BatchFileItem["status"] }): JSX.Element {
  return (
    <span class={styles.status} data-status={props.status} aria-label={props.status}>
      <Switch>
        <Match when={props.status === "success"}>
          <CheckIcon />
        </Match>
        <Match when={props.status === "error"}>
          <AlertCircleIcon />
        </Match>
        <Match when={true}>
          <ClockIcon />
        </Match>
      </Switch>
    </span>
  );
}

export function BatchFileList(props: { items: readonly BatchFileItem[]; processing: boolean; onRemove: (index: number) => void }): JSX.Element {
  return (
    <Show when={props.items.length > 0} fallback={<div class={styles.emptyList}>No files selected</div>}>
      <ul class={styles.list}>
        <For each={props.items}>
          {(item, index) => (
            <li class={styles.item} data-status={item.status}>
              <span class={styles.name}>
                <Tooltip content={item.path}>
                  <span class={styles.nameText}>{fileNameOf(item.path)}</span>
                </Tooltip>
              </span>
              <StatusIcon status={item.status} />
              <Show when={!props.processing}>
                <Button class="icon-button" aria-label="Remove file" onClick={() => props.onRemove(index())}>
                  <CloseIcon />
                </Button>
              </Show>
            </li>
          )}
        </For>
      </ul>
    </Show>
  );
}
