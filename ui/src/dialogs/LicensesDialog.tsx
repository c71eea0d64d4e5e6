import { createMemo, type JSX } from "solid-js";
import { invoke } from "../bridge";
import { renderLicenses, safeLinkTarget } from "../lib/markdown";
import { Modal } from "./Modal";
import styles from "./Dialogs.module.css";

/** A link inside the notices opens in the default browser, never in the window. */
function followLink(e: Event): void {
  const link = (e.target as Element | null)?.closest?.("a");
  if (!link) return;
  e.preventDefault();
  const url = safeLinkTarget(link.getAttribute("href"));
  if (url) void invoke("plugin:opener|open_url", { url }).catch((err) => console.warn("Failed to open link:", err));
}

export function LicensesDialog(props: { open: boolean; onOpenChange: (open: boolean) => void; markdown: string }): JSX.Element {
  const html = createMemo(() => renderLicenses(props.markdown));
  return (
    <Modal open={props.open} onOpenChange={props.onOpenChange} title="Third-Party Licenses" closeButton size="licenses">
      <div
        class={`licenses-content ${styles.scroll}`}
        // Sanitised above: only markup and safe links remain.
        innerHTML={html()}
        onClick={followLink}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") followLink(e);
        }}
      />
    </Modal>
  );
}
