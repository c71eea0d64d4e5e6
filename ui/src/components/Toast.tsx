import { Toast, toaster } from "@kobalte/core/toast";
import { Show, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { CloseIcon } from "./icons";
import styles from "./Toast.module.css";

export interface ToastOptions {
  title: string;
  description?: string;
  variant?: string;
}

/** Adds a toast to the page's toast list and answers its id. */
export function showToast(options: ToastOptions): number {
  return toaster.show((p) => (
    <Toast toastId={p.toastId} class={styles.toast} data-variant={options.variant}>
      <div class={styles.head}>
        <div>
          <Toast.Title class={styles.title}>{options.title}</Toast.Title>
          <Show when={options.description}>
            <Toast.Description class={styles.description}>{options.description}</Toast.Description>
          </Show>
        </div>
        <Toast.CloseButton class={styles.close} aria-label="Close">
          <CloseIcon size="16px" />
        </Toast.CloseButton>
      </div>
      <Toast.ProgressTrack class={styles.track}>
        <Toast.ProgressFill class={options.variant === "error" ? `${styles.fill} ${styles.errorFill}` : styles.fill} />
      </Toast.ProgressTrack>
    </Toast>
  ));
}

/** The page's single toast list, with the kit's timings: 5 s, three at a time, Alt+T. */
export function ToastRegion(): JSX.Element {
  return (
    <Portal>
      <Toast.Region class={styles.region}>
        <Toast.List class={styles.list} />
      </Toast.Region>
    </Portal>
  );
}
