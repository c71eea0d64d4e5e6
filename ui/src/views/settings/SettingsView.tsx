import { ErrorBoundary, Show, type JSX } from "solid-js";
import { Checkbox } from "../../components/Checkbox";
import { disabledEngineIds } from "../../lib/comparison";
import { isEngineId } from "../../lib/engines";
import { useDialogs, useEngines, useHistory, useStartup, useTabs } from "../../store/context";
import { AboutSection } from "./AboutSection";
import { CloudControls } from "./CloudControls";
import { DiagnosticsPanel } from "./DiagnosticsPanel";
import { ModelComparisonTable } from "./ModelComparisonTable";
import { PathRow } from "./PathRows";
import styles from "./Settings.module.css";

function Section(props: { title: string; divider?: boolean; children: JSX.Element }): JSX.Element {
  return (
    <section class={styles.section}>
      <Show when={props.divider}>
        <hr class={styles.divider} />
      </Show>
      <h2 class="section-header">{props.title}</h2>
      <div class={styles.stack}>{props.children}</div>
    </section>
  );
}

function GuideNote(props: { lines: string[]; onGuide: () => void }): JSX.Element {
  return (
    <p class={styles.note}>
      {props.lines.map((l) => (
        <>
          {l}
          <br />
        </>
      ))}
      <button type="button" class="link-button" onClick={() => props.onGuide()}>
        View installation guide
      </button>
    </p>
  );
}

function SettingsContent(): JSX.Element {
  const platform = useStartup();
  const history = useHistory();
  const engines = useEngines();
  const tabs = useTabs();
  const dialogs = useDialogs();
  return (
    <div class={styles.view}>
      <Show when={platform.globalError()}>
        <div class="error">{platform.globalError()}</div>
      </Show>
      <section class={styles.section}>
        <h2 class="section-header-first">History</h2>
        <Checkbox
          checked={history.disableHistory}
          onChange={history.setDisableHistory}
          label="Disable History"
          description="Stop saving OCR results to history"
        />
      </section>
      <Show when={!platform.isMobile()}>
        <Section title="OCR Model Comparison" divider>
          <ModelComparisonTable
            selectedModel={engines.ocrEngineId()}
            disabledIds={disabledEngineIds(engines.offeredOptions())}
            stickyEnabled={tabs.stickyEnabled()}
            onModelSelect={(id) => {
              if (isEngineId(id)) engines.setOcrEngineId(id);
            }}
          />
        </Section>
        <Section title="OCR Configuration" divider>
          <PathRow setting="tesseractPath" />
          <GuideNote
            lines={["The Tesseract OCR engine is not bundled with this application due to its size.", "You'll need to install it separately on your system."]}
            onGuide={() => dialogs.setShowTesseractGuide(true)}
          />
        </Section>
        <Section title="Extractor">
          <PathRow setting="defaultPath" />
          <PathRow setting="customExplorer" />
        </Section>
        <Section title="Batch Extractor">
          <PathRow setting="batchOutputPath" />
        </Section>
        <Section title="Converter">
          <PathRow setting="pandocPath" />
          <PathRow setting="converterOutputPath" />
          <GuideNote
            lines={["Pandoc is required for document conversion.", "If it's not detected, you'll need to install it."]}
            onGuide={() => dialogs.setShowPandocGuide(true)}
          />
        </Section>
        <Section title="Translation">
          <PathRow setting="argosPath" />
          <GuideNote
            lines={["Argos Translate is required for offline translation.", "If it's not detected, you'll need to install it."]}
            onGuide={() => dialogs.setShowArgosGuide(true)}
          />
        </Section>
        <Section title="CLI Compatibility">
          <DiagnosticsPanel />
        </Section>
        <Section title="Cloud">
          <CloudControls />
        </Section>
        <Section title="Other">
          <PathRow setting="clipboardDownloadPath" />
        </Section>
      </Show>
      <AboutSection />
    </div>
  );
}

export function SettingsView(): JSX.Element {
  return (
    <ErrorBoundary fallback={(err) => <div class="error">{err instanceof Error ? err.message : String(err)}</div>}>
      <SettingsContent />
    </ErrorBoundary>
  );
}
