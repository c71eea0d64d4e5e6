import type { JSX } from "solid-js";
import { errorText, invoke } from "../bridge";
import { GUIDE_URLS, PIP_BOOTSTRAP_URL } from "../config";
import { useExtractor } from "../store/context";
import { CodeBox } from "./CodeBox";
import { useOpenThenClose } from "./GuideDialog";
import { CancelButton, Modal } from "./Modal";
import styles from "./Dialogs.module.css";

export const PIP_FIX_COMMANDS = [
  "cd %USERPROFILE%\\Desktop",
  `curl ${PIP_BOOTSTRAP_URL} -o get-pip.py`,
  "python get-pip.py",
  "python -m pip install --upgrade pip",
].join("\n");
export const ARGOS_INSTALL_COMMAND = "pip install argostranslate";
const GUI_INSTALL_COMMAND = "pip install argos-translate-gui";

export function ArgosGuide(props: { open: boolean; onOpenChange: (open: boolean) => void }): JSX.Element {
  const extractor = useExtractor();
  const open = useOpenThenClose(() => props.onOpenChange(false));
  const run = async () => {
    try {
      await invoke("run_install_command", { command: ARGOS_INSTALL_COMMAND });
    } catch (err) {
      console.warn("Failed to run command:", err);
      extractor.setErrorMessage(`Failed to run command: ${errorText(err)}`);
    }
  };
  return (
    <Modal
      open={props.open}
      onOpenChange={props.onOpenChange}
      title="Argos Translate Installation Guide"
      footer={
        <>
          <CancelButton onClick={() => props.onOpenChange(false)} />
          <button type="button" class={styles.primary} onClick={() => void open(GUIDE_URLS.argos)}>
            Open GitHub Repo
          </button>
        </>
      }
    >
      <div class={styles.text}>
        <p>
          <strong>Argos Translate Python Install Guide (Windows)</strong>
        </p>
        <p>
          1. <strong>Fix pip first</strong> (optional):
        </p>
        <CodeBox text={PIP_FIX_COMMANDS} copied="Commands copied to clipboard" />
        <p>
          2. <strong>Install Argos</strong>:
          <br />
        </p>
        <CodeBox text={ARGOS_INSTALL_COMMAND} copied="Command copied to clipboard" onRun={() => void run()} />
        <p>
          3. <strong>Install GUI</strong> (optional):
        </p>
        <CodeBox text={GUI_INSTALL_COMMAND} copied="Command copied to clipboard" />
      </div>
    </Modal>
  );
}
