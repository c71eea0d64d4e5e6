import { Dialog } from "@kobalte/core/dialog";
import type { JSX } from "solid-js";
import styles from "./ConfirmDialog.module.css";

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title?: JSX.Element;
  description?: JSX.Element;
  onConfirm: () => void;
  confirmText?: string;
  cancelText?: string;
  variant?: string;
}

export function ConfirmDialog(props: ConfirmDialogProps): JSX.Element {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange} modal>
      <Dialog.Portal>
        <Dialog.Overlay class={styles.overlay} />
        <div class={styles.positioner}>
          <Dialog.Content class={styles.content}>
            <Dialog.Title class={styles.title}>{props.title}</Dialog.Title>
            <Dialog.Description class={styles.description}>{props.description}</Dialog.Description>
            <div class={styles.actions}>
              <button type="button" class={styles.cancel} onClick={() => props.onOpenChange(false)}>
                {props.cancelText ?? "Cancel"}
              </button>
              <button
                type="button"
                class={props.variant === "danger" ? `${styles.confirm} ${styles.danger}` : styles.confirm}
                data-variant={props.variant === "danger" ? "danger" : undefined}
                onClick={() => {
                  props.onConfirm();
                  props.onOpenChange(false);
                }}
              >
                {props.confirmText ?? "Confirm"}
              </button>
            </div>
          </Dialog.Content>
        </div>
      </Dialog.Portal>
    </Dialog>
  );
}
