import { Button } from "@kobalte/core/button";
import { Show, type JSX } from "solid-js";
import { CopyIcon, PlayIcon } from "../components/icons";
import { showToast } from "../components/Toast";
import { Tooltip } from "../components/Tooltip";
import styles from "./Dialogs.module.css";

/** Writes a text to the clipboard and shows its toast at once, without waiting. */
export function copyWithToast(text: string, description: string): void {
  void navigator.clipboard?.writeText(text).catch((err) => console.warn("Failed to copy:", err));
  showToast({ title: "Copied", description });
}

/** A preformatted box with a copy button and, optionally, a run button. */
export function CodeBox(props: { text: string; copied: string; onRun?: () => void }): JSX.Element {
  return (
    <div class={styles.codeBox}>
      <pre>{props.text}</pre>
      <div class={styles.codeActions}>
        <Tooltip content="Copy to Clipboard">
          <Button class="icon-button" aria-label="Copy to Clipboard" onClick={() => copyWithToast(props.text, props.copied)}>
            <CopyIcon />
          </Button>
        </Tooltip>
        <Show when={props.onRun}>
          {(run) => (
            <Tooltip content="Run in Terminal">
              <Button class="icon-button" aria-label="Run in Terminal" onClick={() => run()()}>
                <PlayIcon />
              </Button>
            </Tooltip>
          )}
        </Show>
      </div>
    </div>
  );
}
