import type { JSX } from "solid-js";
import { errorText, invoke } from "../bridge";
import { useStartup } from "../store/context";
import { CancelButton, Modal } from "./Modal";
import styles from "./Dialogs.module.css";

/**
 * Opens an address in the default browser, then closes its dialog; a failing opener keeps
 * the dialog open and shows the failure as the page's error.
 */
export function useOpenThenClose(close: () => void) {
  const platform = useStartup();
  return async (url: string) => {
    try {
      await invoke("plugin:opener|open_url", { url });
      close();
    } catch (err) {
      platform.setGlobalError(errorText(err));
    }
  };
}

/** A guide that sends the user to a web page: the Tesseract and Pandoc guides. */
export function GuideDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  text: string;
  url: string;
}): JSX.Element {
  const open = useOpenThenClose(() => props.onOpenChange(false));
  return (
    <Modal
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={props.title}
      footer={
        <>
          <CancelButton onClick={() => props.onOpenChange(false)} />
          <button type="button" class={styles.primary} onClick={() => void open(props.url)}>
            Open Installation Guide
          </button>
        </>
      }
    >
      <p class={styles.text}>{props.text}</p>
    </Modal>
  );
}
