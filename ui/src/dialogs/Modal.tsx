import { Dialog } from "@kobalte/core/dialog";
import { Show, type JSX } from "solid-js";
import { CloseIcon } from "../components/icons";
import frame from "../components/ConfirmDialog.module.css";
import styles from "./Dialogs.module.css";

export interface ModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: JSX.Element;
  children: JSX.Element;
  footer?: JSX.Element;
  /** A header close button, for the larger dialogs. */
  closeButton?: boolean;
  size?: "guide" | "licenses" | "integration";
}

/** The frame of the guide and integration dialogs: overlay, title, body, buttons. */
export function Modal(props: ModalProps): JSX.Element {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange} modal preventScroll>
      <Dialog.Portal>
        <Dialog.Overlay class={frame.overlay} />
        <div class={`${frame.positioner} ${styles.positioner}`}>
          <Dialog.Content class={styles.content} data-size={props.size ?? "guide"}>
            <div class={styles.header}>
              <Dialog.Title class={styles.title}>{props.title}</Dialog.Title>
              <Show when={props.closeButton}>
                <Dialog.CloseButton class="icon-button" aria-label="Close">
                  <CloseIcon />
                </Dialog.CloseButton>
              </Show>
            </div>
            <div class={styles.body}>{props.children}</div>
            <Show when={props.footer}>
              <div class={styles.footer}>{props.footer}</div>
            </Show>
          </Dialog.Content>
        </div>
      </Dialog.Portal>
    </Dialog>
  );
}

export function CancelButton(props: { label?: string; onClick: () => void }): JSX.Element {
  return (
    <button type="button" class={styles.cancel} onClick={() => props.onClick()}>
      {props.label ?? "Cancel"}
    </button>
  );
}
