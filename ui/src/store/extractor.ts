// The extractor: the selected image and its preview, the recognition run and its result, the
// engines' initialisation, and the ways an input arrives (dialog, paste, drop, capture).

import { batch, createMemo, createSignal } from "solid-js";
import { errorText, invoke } from "../bridge";
import { showToast } from "../components/Toast";
import { ZELN_LEARN_MORE_URL } from "../config";
import { answerText, cleanOcrAnswer, historyText, parseResultCards, shouldRecordHistory, type PaddleOutputItem } from "../lib/ocrText";
import type { EnginesStore } from "./engines";
import type { HistoryRow, HistoryStore } from "./history";
import type { TabsStore } from "./tabs";
import { nonEmpty, type ToolPathsStore } from "./toolPaths";

export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "bmp", "webp", "pdf"];

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("Failed to read the image"));
    reader.readAsDataURL(file);
  });
}

export function createExtractorStore(deps: { tabs: TabsStore; engines: EnginesStore; tools: ToolPathsStore; history: HistoryStore }) {
  const { tabs, engines, tools, history } = deps;
  const overrides = tools.overrides;

  const [selectedImage, setSelectedImage] = createSignal("");
  const [imagePreview, setImagePreview] = createSignal("");
  const [ocrResult, setOcrResult] = createSignal("");
  const [isProcessing, setIsProcessing] = createSignal(false);
  const [isInitializing, setIsInitializing] = createSignal(false);
  const [isOcrReady, setIsOcrReady] = createSignal(false);
  const [initProgress, setInitProgress] = createSignal(0);
  let initPromise: Promise<unknown> | null = null;
  const [errorMessage, setErrorMessage] = createSignal("");
  const [expectSingleChar, setExpectSingleChar] = createSignal(false);
  const [converterFiles, setConverterFiles] = createSignal<string[]>([]);
  const [converterStatus, setConverterStatus] = createSignal("");

  const parsedResults = createMemo<PaddleOutputItem[] | null>(() => parseResultCards(ocrResult()));

  /**
   * Starts the in-process engines' initialisation; `onFailure` receives its error text.
   * A progress of 100 marks the engines ready before the call itself answers.
   */
  function beginInitialization(onFailure: (error: string) => void): void {
    setIsInitializing(true);
    initPromise = invoke("initialize_ocr");
    initPromise
      .then(
        () => setIsOcrReady(true),
        (err) => onFailure(errorText(err)),
      )
      .finally(() => setIsInitializing(false));
  }

  function onInitProgress(value: unknown): void {
    const n = Number(value);
    console.log("OCR Init Progress:", n);
    setInitProgress(n);
    if (n >= 100) {
      setIsOcrReady(true);
      setIsInitializing(false);
    }
  }

  function showSelection(path: string, preview: string) {
    batch(() => {
      setSelectedImage(path);
      setImagePreview(preview);
      setErrorMessage("");
      setOcrResult("");
    });
  }

  function showInExtractor() {
    if (tabs.activeTab() !== "extractor") tabs.changeTab("extractor");
  }

  /** True from the start of a run until its text is shown: a second start is refused. */
  let running = false;

  async function performOCR(): Promise<void> {
    if (!selectedImage()) {
      setErrorMessage("Please select an image first");
      return;
    }
    if (running) return;
    running = true;
    // What this run works on is fixed now; a new choice during the run does not leak into its row.
    const path = selectedImage();
    const preview = imagePreview();
    const engine = engines.ocrEngineId();
    // The view shows the run as under way while it still waits for the engines.
    batch(() => {
      setIsProcessing(true);
      setErrorMessage("");
      setOcrResult("");
    });
    try {
      if (engine !== "tesseract" && !isOcrReady() && initPromise) {
        try {
          await initPromise;
        } catch {
          // a failed initialisation does not block the run
        }
      }
      if (engine === "saas" && !engines.saasEnabled()) {
        setErrorMessage("Enable Cloud in Settings to use Cloud OCR");
        return;
      }
      const tesseract = overrides.tesseractPath.value();
      const answer = await invoke("ocr_image", {
        path,
        engine,
        tesseractPath: tesseract ? tesseract : null,
        saasOptions: engines.saasOptionsFor(engine),
      });
      const text = cleanOcrAnswer(answerText(answer), engine, expectSingleChar());
      setOcrResult(text);
      if (shouldRecordHistory(text, history.disableHistory())) {
        // The row is written behind the shown text; the run is over once the text is shown.
        void history.recordRun(path, preview, historyText(text), engine);
      } else {
        console.log("[performOCR] Skipping history save: Empty result or no text detected.");
      }
    } catch (err) {
      setErrorMessage(`OCR failed: ${errorText(err)}`);
    } finally {
      running = false;
      setIsProcessing(false);
    }
  }

  async function selectImage(): Promise<void> {
    if (tools.customExplorerActive()) {
      try {
        await invoke("open_explorer", { path: overrides.defaultPath.value(), customCommand: overrides.customExplorer.value() });
      } catch (err) {
        setErrorMessage(`Failed to select image: ${errorText(err)}`);
      }
      return;
    }
    let chosen: unknown;
    try {
      const options: Record<string, unknown> = {
        multiple: false,
        directory: false,
        filters: [{ name: "Images & PDF", extensions: IMAGE_EXTENSIONS }],
      };
      if (overrides.defaultPath.value()) options.defaultPath = overrides.defaultPath.value();
      chosen = await invoke("plugin:dialog|open", { options });
    } catch (err) {
      setErrorMessage(`Failed to select image: ${errorText(err)}`);
      return;
    }
    await showChosen(chosen, "Failed to load image preview");
  }

  async function handlePaste(e: ClipboardEvent): Promise<void> {
    const items = e.clipboardData?.items;
    if (!items) return;
    let file: File | null = null;
    for (let i = 0; i < items.length; i++) {
      const item = items[i];
      if (item.type.includes("image")) {
        file = item.getAsFile();
        break;
      }
    }
    if (!file) return;
    try {
      const dataUrl = await readAsDataUrl(file);
      const path = await invoke<string>("save_temp_image", { imageData: dataUrl });
      showSelection(path, dataUrl);
      showInExtractor();
    } catch (err) {
      setErrorMessage(`Failed to process pasted image: ${errorText(err)}`);
    }
  }

  async function handleFileDrop(paths: unknown): Promise<void> {
    if (!Array.isArray(paths)) return;
    const list = paths.filter(nonEmpty);
    if (!list.length) return;
    console.log("Backend file-drop event:", list);
    if (tabs.activeTab() === "converter") {
      setConverterFiles((existing) => [...new Set([...existing, ...list])]);
      setErrorMessage("");
      setConverterStatus("");
      return;
    }
    const path = list[0];
    try {
      const preview = await invoke<string>("read_image_as_base64", { path });
      showSelection(path, preview);
      showInExtractor();
    } catch (err) {
      setErrorMessage(`Failed to load dropped file: ${errorText(err)}`);
    }
  }

  async function captureFromScreen(): Promise<void> {
    batch(() => {
      setErrorMessage("");
      setOcrResult("");
      setIsProcessing(true);
    });
    try {
      const shot = await invoke<{ path: string; base64: string }>("capture_from_screen_image", {
        lastBase64: imagePreview() ? imagePreview() : null,
      });
      setSelectedImage(shot.path);
      setImagePreview(`${shot.base64}#${Date.now()}`);
      showInExtractor();
      await performOCR();
    } catch (err) {
      setErrorMessage(errorText(err));
    } finally {
      setIsProcessing(false);
    }
  }

  async function downloadClipboardImage(): Promise<void> {
    try {
      const saved = await invoke<string>("download_clipboard_image", {
        outputPath: overrides.clipboardDownloadPath.on() ? overrides.clipboardDownloadPath.value() : null,
      });
      showToast({ title: "Saved clipboard image", description: saved, variant: "success" });
    } catch (err) {
      showToast({ title: "Clipboard has no image", description: errorText(err), variant: "error" });
    }
  }

  /** A photo chosen from the system picker on mobile: saved like a paste, without a tab switch. */
  async function usePickedPhoto(file: Blob): Promise<void> {
    try {
      const dataUrl = await readAsDataUrl(file);
      const path = await invoke<string>("save_temp_image", { imageData: dataUrl });
      showSelection(path, dataUrl);
    } catch (err) {
      setErrorMessage(`Failed to process selected photo: ${errorText(err)}`);
    }
  }

  /** The file dialog without a filter, on mobile. */
  async function openAnyFile(): Promise<void> {
    let chosen: unknown;
    try {
      chosen = await invoke("plugin:dialog|open", { options: { multiple: false, directory: false } });
    } catch (err) {
      setErrorMessage(`Failed to select file: ${errorText(err)}`);
      return;
    }
    await showChosen(chosen, "Failed to load file preview");
  }

  /** Selects the first path a file dialog answered and loads its preview. */
  async function showChosen(chosen: unknown, previewFailure: string): Promise<void> {
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!nonEmpty(path)) return;
    // The previous picture goes with the previous file, also when the new one cannot be read.
    batch(() => {
      setSelectedImage(path);
      setImagePreview("");
      setErrorMessage("");
      setOcrResult("");
    });
    // A read that answers after another file was chosen, dropped, pasted or removed belongs to
    // a selection that is gone: neither its picture nor its failure is shown.
    try {
      const preview = await invoke<string>("read_image_as_base64", { path });
      if (selectedImage() === path) setImagePreview(preview);
    } catch (err) {
      if (selectedImage() === path) setErrorMessage(`${previewFailure}: ${errorText(err)}`);
    }
  }

  function removeFile() {
    batch(() => {
      setSelectedImage("");
      setImagePreview("");
      setOcrResult("");
      setErrorMessage("");
    });
  }

  /** Shows a history row in the extractor with its stored text; nothing is recognised again. */
  function openRecord(row: HistoryRow) {
    batch(() => {
      setSelectedImage(row.image_path);
      if (row.image_base64_thumbnail) setImagePreview(row.image_base64_thumbnail);
      setOcrResult(row.ocr_result ?? "");
      setErrorMessage("");
      tabs.showTab("extractor", "left");
    });
  }

  function openLearnMore() {
    void invoke("plugin:opener|open_url", { url: ZELN_LEARN_MORE_URL }).catch((err) => console.warn("Failed to open link:", err));
  }

  return {
    selectedImage,
    imagePreview,
    ocrResult,
    setOcrResult,
    parsedResults,
    isProcessing,
    isInitializing,
    isOcrReady,
    initProgress,
    errorMessage,
    setErrorMessage,
    expectSingleChar,
    setExpectSingleChar,
    converterFiles,
    setConverterFiles,
    converterStatus,
    setConverterStatus,
    beginInitialization,
    onInitProgress,
    performOCR,
    selectImage,
    handlePaste,
    handleFileDrop,
    captureFromScreen,
    downloadClipboardImage,
    removeFile,
    usePickedPhoto,
    openAnyFile,
    openLearnMore,
    openRecord,
  };
}

export type ExtractorStore = ReturnType<typeof createExtractorStore>;
