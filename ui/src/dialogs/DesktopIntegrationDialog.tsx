import type { JSX } from "solid-js";
import { errorText, invoke } from "../bridge";
import { showToast } from "../components/Toast";
import { CodeBox } from "./CodeBox";
import { CancelButton, Modal } from "./Modal";
import styles from "./Dialogs.module.css";

export const DESKTOP_ENTRY = [
  "[Desktop Entry]",
  "Name=glyphtide",
  "Comment=Convert images to text using OCR",
  "Exec=/path/to/your/glyphtide.AppImage",
  "Icon=/path/to/icon.png",
  "Type=Application",
  "Categories=Utility;Graphics;",
  "Terminal=false",
  "StartupWMClass=glyphtide",
].join("\n");

const REFRESH_COMMAND = "update-desktop-database ~/.local/share/applications/";

async function askSavePath(name: string, filter: string, extension: string): Promise<string | null> {
  const chosen = await invoke<string | null>("plugin:dialog|save", {
    options: { defaultPath: name, filters: [{ name: filter, extensions: [extension] }] },
  });
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}

export async function downloadScript(): Promise<void> {
  try {
    const path = await askSavePath("install-desktop-integration.sh", "Shell Script", "sh");
    if (!path) return;
    const script = await invoke<string>("get_desktop_integration_script");
    await invoke("write_text_file", { path, content: script });
    showToast({ title: "Script Downloaded", description: `Saved to ${path}. Run with: bash ${path}` });
  } catch (err) {
    showToast({ title: "Download Failed", description: errorText(err) });
  }
}

export async function downloadIcon(): Promise<void> {
  try {
    const path = await askSavePath("glyphtide.png", "PNG Image", "png");
    if (!path) return;
    await invoke("save_app_icon", { outputPath: path });
    showToast({ title: "Icon Downloaded", description: `Saved to ${path}` });
  } catch (err) {
    showToast({ title: "Download Failed", description: errorText(err) });
  }
}

export function DesktopIntegrationDialog(props: { open: boolean; onOpenChange: (open: boolean) => void }): JSX.Element {
  return (
    <Modal
      open={props.open}
      onOpenChange={props.onOpenChange}
      title="🐧 Linux Desktop Integration"
      closeButton
      size="integration"
      footer={<CancelButton label="Close" onClick={() => props.onOpenChange(false)} />}
    >
      <div class={`${styles.text} ${styles.scroll}`}>
        <p>
          Ubuntu 24+ and other modern Linux distributions require a <code>.desktop</code> file with proper <code>StartupWMClass</code> to
          show the app icon in the taskbar.
        </p>
        <h3 class={styles.subheading}>Manual Fix</h3>
        <p>
          Create <code>~/.local/share/applications/glyphtide.desktop</code> with:
        </p>
        <CodeBox text={DESKTOP_ENTRY} copied="Desktop entry copied to clipboard" />
        <p>
          Replace the <code>Exec</code> and <code>Icon</code> paths with your actual AppImage and icon locations.
        </p>
        <h3 class={styles.subheading}>After Creating the File</h3>
        <p>Run this command to refresh the desktop database:</p>
        <CodeBox text={REFRESH_COMMAND} copied="Command copied to clipboard" />
        <h3 class={styles.subheading}>Automatic Fix (Recommended)</h3>
        <p>Download and run this script to automatically set up desktop integration:</p>
        <div class={styles.buttonRow}>
          <button type="button" class={styles.primary} onClick={() => void downloadScript()}>
            Download Script
          </button>
          <button type="button" class={styles.secondary} onClick={() => void downloadIcon()}>
            Download Icon
          </button>
        </div>
      </div>
    </Modal>
  );
}
