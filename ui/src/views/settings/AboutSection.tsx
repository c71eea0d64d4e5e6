import { Button } from "@kobalte/core/button";
import { Show, type JSX } from "solid-js";
import { invoke } from "../../bridge";
import { APP_VERSION, CLOUD_LICENSES_URL, CLOUD_SITE_URL } from "../../config";
import { useDialogs, useEngines, useStartup } from "../../store/context";
import styles from "./Settings.module.css";

const openUrl = (url: string) => void invoke("plugin:opener|open_url", { url }).catch((err) => console.warn("Failed to open link:", err));
const siteName = new URL(CLOUD_SITE_URL).host;

/** About, the desktop-integration box and the note on where images go. */
export function AboutSection(): JSX.Element {
  const platform = useStartup();
  const dialogs = useDialogs();
  const engines = useEngines();
  return (
    <>
      <div class={styles.aboutRow}>
        <div class={styles.aboutMain}>
          <h2 class="section-header">About glyphtide</h2>
          <p class={styles.muted}>Version {APP_VERSION}</p>
          <Show
            when={!platform.isMobile()}
            fallback={
              <>
                <p class={styles.muted}>glyphtide uses open-source software.</p>
                <Button class="button" onClick={() => openUrl(CLOUD_LICENSES_URL)}>
                  View Third-Party Licenses
                </Button>
              </>
            }
          >
            <p class={styles.muted}>glyphtide uses open-source software. Click below to view third-party licenses.</p>
            <Button class="button" onClick={() => void dialogs.openLicenses()}>
              View Third-Party Licenses
            </Button>
          </Show>
        </div>
        <div class={styles.promoBox}>
          <strong>Better Cloud OCR</strong>
          <p class={styles.muted}>Need higher accuracy or PDF/LaTeX extraction? Check out our cloud OCR platform.</p>
          <Button class="button" onClick={() => openUrl(CLOUD_SITE_URL)}>
            Visit {siteName}
          </Button>
        </div>
      </div>
      <Show when={platform.isLinux() && !platform.isMobile()}>
        <div class={styles.promoBox}>
          <strong>🐧 Linux Desktop Integration</strong>
          <p class={styles.muted}>AppImage icon not showing in your taskbar? Ubuntu 24+ has stricter desktop integration requirements.</p>
          <Button class="button" onClick={() => dialogs.setShowDesktopIntegration(true)}>
            Fix Desktop Icon
          </Button>
        </div>
      </Show>
      <div class="info-box">
        {engines.saasEnabled()
          ? "Cloud OCR is enabled: images are sent to your configured provider (if selected) for processing; API keys are stored in the OS keychain."
          : "OCR runs locally only. No data is sent to any cloud."}
      </div>
    </>
  );
}
