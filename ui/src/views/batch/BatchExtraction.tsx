import { Button } from "@kobalte/core/button";
import { createSignal, onCleanup, Show, type JSX } from "solid-js";
import { errorText, invoke } from "../../bridge";
import { Checkbox } from "../../components/Checkbox";
import { DocumentIcon, FolderIcon, PlayIcon } from "../../components/icons";
import { ProgressBar } from "../../components/ProgressBar";
import { SearchableSelect } from "../../components/SearchableSelect";
import { TextField } from "../../components/TextField";
import { showToast } from "../../components/Toast";
import { TwoPartLabel } from "../../components/TwoPartLabel";
import { DEFAULT_MERGED_NAME, dialogPaths, runBatch, withAddedPaths, type BatchFileItem } from "../../lib/batch";
import type { OcrOption } from "../../lib/engines";
import { IMAGE_EXTENSIONS } from "../../store/extractor";
import { BatchFileList } from "./BatchFileList";
import styles from "./Batch.module.css";

export interface SaasConfig {
  enabled: boolean;
  baseUrl: string;
  defaultProvider: string;
  timeoutMs: number;
}

export interface BatchExtractionProps {
  ocrOptions: readonly OcrOption[];
  ocrEngine: OcrOption | null;
  setOcrEngine: (option: OcrOption) => void;
  tesseractPath: string;
  defaultOutputDir: string;
  saasConfig: SaasConfig;
}

interface OutputSettingsProps {
  processing: boolean;
  outputDir: string;
  setOutputDir: (dir: string) => void;
  onBrowse: () => void;
  merge: () => boolean;
  setMerge: (on: boolean) => void;
  mergedName: string;
  setMergedName: (name: string) => void;
  ocrOptions: readonly OcrOption[];
  ocrEngine: OcrOption | null;
  setOcrEngine: (option: OcrOption) => void;
}

/** The output folder, the engine and the merge settings of a batch. */
function BatchOutputSettings(props: OutputSettingsProps): JSX.Element {
  return (
      <section class={`card-panel ${styles.section}`}>
        <h3 class={styles.sectionTitle}>
          <FolderIcon /> Output &amp; Settings
        </h3>
        <div class={styles.folderRow}>
          <TextField
            label="Output Directory"
            placeholder="Select output directory..."
            value={props.outputDir}
            onChange={props.setOutputDir}
            disabled={props.processing}
            className={styles.grow}
          />
          <Button class="button" disabled={props.processing} onClick={() => props.onBrowse()}>
            Browse
          </Button>
        </div>
        <div class={styles.engineRow}>
          <SearchableSelect<OcrOption>
            label="OCR Engine"
            placeholder="Select OCR Engine"
            options={props.ocrOptions}
            value={props.ocrOptions.find((o) => o.value === props.ocrEngine?.value) ?? null}
            onChange={(o) => {
              if (o) props.setOcrEngine(o);
            }}
            optionValue={(o) => o.value}
            optionLabel={(o) => <TwoPartLabel text={o.label} />}
            optionTextValue={(o) => o.label}
            disabled={props.processing}
          />
        </div>
        <Checkbox
          checked={props.merge}
          onChange={props.setMerge}
          label="Merge all into single file"
          description="Combine all extraction results into one text file"
          disabled={props.processing}
        />
        <Show when={props.merge()}>
          <TextField label="Merged File Name" placeholder={DEFAULT_MERGED_NAME} value={props.mergedName} onChange={props.setMergedName} disabled={props.processing} />
        </Show>
      </section>
  );
}

export function BatchExtraction(props: BatchExtractionProps): JSX.Element {
  const [items, setItems] = createSignal<BatchFileItem[]>([]);
  const [outputDir, setOutputDir] = createSignal(props.defaultOutputDir ?? "");
  const [processing, setProcessing] = createSignal(false);
  const [percent, setPercent] = createSignal(0);
  const [done, setDone] = createSignal(0);
  const [merge, setMerge] = createSignal(false);
  const [mergedName, setMergedName] = createSignal(DEFAULT_MERGED_NAME);
  // A run outlives its view when the tab is left: it goes on writing, but stops drawing here.
  let disposed = false;
  onCleanup(() => (disposed = true));
  const view = (update: () => void) => {
    if (!disposed) update();
  };

  const startDisabled = () => processing() || items().length === 0 || outputDir() === "" || (merge() && mergedName().trim() === "");

  async function addFiles() {
    try {
      const answer = await invoke("plugin:dialog|open", {
        options: { multiple: true, filters: [{ name: "Images & PDF", extensions: IMAGE_EXTENSIONS }] },
      });
      view(() => setItems((list) => withAddedPaths(list, dialogPaths(answer))));
    } catch (err) {
      console.error("Failed to select files:", err);
    }
  }

  async function browse() {
    try {
      const answer = await invoke("plugin:dialog|open", { options: { directory: true, multiple: false } });
      if (typeof answer === "string") view(() => setOutputDir(answer));
    } catch (err) {
      console.error("Failed to select output directory:", err);
    }
  }

  function clearList() {
    setItems([]);
    setPercent(0);
    setDone(0);
  }

  async function start() {
    if (items().length === 0 || outputDir() === "") return;
    const engine = props.ocrEngine?.value ?? "";
    const saas = props.saasConfig;
    const saasOptions =
      engine === "saas" && saas.enabled ? { baseUrl: saas.baseUrl, providerId: saas.defaultProvider, timeoutMs: saas.timeoutMs } : null;
    const tesseractPath = props.tesseractPath ? props.tesseractPath : null;
    const snapshot = items().map((i) => ({ path: i.path, status: "pending" as const }));
    setProcessing(true);
    setDone(0);
    setPercent(0);
    setItems(snapshot);
    await runBatch(
      snapshot,
      { outputDir: outputDir(), merge: merge(), mergedName: mergedName() },
      {
        ocr: (path) => invoke("ocr_image", { path, engine, tesseractPath, saasOptions }).then((a) => (typeof a === "string" ? a : JSON.stringify(a ?? ""))),
        write: (path, content) => invoke<void>("write_text_file", { path, content }),
        onItem: (index, item) => view(() => setItems((list) => list.map((x, i) => (i === index ? item : x)))),
        onProgress: (n, total) =>
          view(() => {
            setDone(n);
            setPercent((n / total) * 100);
          }),
        onMergedWriteFailed: (err) => showToast({ title: "Failed to write merged output", description: errorText(err), variant: "error" }),
      },
    );
    view(() => setProcessing(false));
  }

  return (
    <div class={styles.view}>
      <div>
        <h2 class="section-header-first">Batch Extractor</h2>
        <p class={styles.subtitle}>Bulk process images and documents with OCR</p>
      </div>
      <section class={`card-panel ${styles.section}`}>
        <h3 class={styles.sectionTitle}>
          <DocumentIcon /> Input
        </h3>
        <div class={`inline-actions ${styles.controls}`}>
          <Button class="button" disabled={processing()} onClick={() => void addFiles()}>
            Add Files
          </Button>
          <Button class="button" disabled={processing() || items().length === 0} onClick={clearList}>
            Clear List
          </Button>
        </div>
        <BatchFileList items={items()} processing={processing()} onRemove={(at) => setItems((l) => l.filter((_, i) => i !== at))} />
      </section>
      <BatchOutputSettings
        processing={processing()}
        outputDir={outputDir()}
        setOutputDir={setOutputDir}
        onBrowse={() => void browse()}
        merge={merge}
        setMerge={setMerge}
        mergedName={mergedName()}
        setMergedName={setMergedName}
        ocrOptions={props.ocrOptions}
        ocrEngine={props.ocrEngine}
        setOcrEngine={props.setOcrEngine}
      />
      <div class={styles.actions}>
        <Show when={processing()}>
          <div class={styles.grow}>
            <ProgressBar value={percent()} label={`Processing ${done()}/${items().length}`} />
          </div>
        </Show>
        <Button class={`button ${styles.start}`} disabled={startDisabled()} onClick={() => void start()}>
          <Show when={processing()} fallback={<><PlayIcon /> Start Batch</>}>
            Processing...
          </Show>
        </Button>
      </div>
    </div>
  );
}
