// The application root's state and behaviour: start-up, stored settings and their write-back,
// the tool probes, the engine and tab lists, and the extractor's operations.

import { batch, createEffect, createMemo, createSignal, on, onCleanup, type Accessor, type Setter } from "solid-js";
import { errorText, invoke, isInShell, listen, osType } from "./bridge";
import { CLOUD_BASE_URL, DEFAULT_SAAS_TIMEOUT_MS, ZELN_LEARN_MORE_URL } from "./config";
import { showToast } from "./components/Toast";
import {
  BUILTIN_PROVIDERS,
  DEFAULT_PROVIDER_ID,
  ENGINE_OPTIONS,
  firstAvailableEngine,
  offeredEngines,
  pickDefaultEngine,
  providerFromService,
  saasLabel,
  withEngine,
  withoutEngine,
  withSaasLabel,
  type EngineId,
  type OcrOption,
  type ProviderOption,
} from "./lib/engines";
import {
  answerText,
  cleanOcrAnswer,
  historyText,
  parseResultCards,
  shouldRecordHistory,
  type PaddleOutputItem,
} from "./lib/ocrText";
import { platformFlags } from "./lib/platform";
import { decodeSettings, OVERRIDE_KEYS, type OverrideKey } from "./lib/settingsCodec";
import {
  fallbackTab,
  initialTabs,
  slideDirectionFor,
  withConverter,
  withConverterAtSecond,
  withoutTab,
  withTranslation,
  type TabId,
  type TabOption,
} from "./lib/tabs";
import { SettingsStore, SQL } from "./store/settingsStore";

export interface DefaultPaths {
  tesseract: string | null;
  pandoc: string | null;
  argos: string | null;
  explorer: string | null;
}

export interface HistoryRow {
  id: number;
  image_path: string;
  image_base64_thumbnail: string;
  ocr_result: string;
  engine_used: string;
  created_at: number;
}

interface Override {
  value: Accessor<string>;
  setValue: Setter<string>;
  on: Accessor<boolean>;
  setOn: Setter<boolean>;
}

const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "bmp", "webp", "pdf"];

function nonEmpty(v: unknown): v is string {
  return typeof v === "string" && v !== "";
}

export function createAppState() {
  const store = SettingsStore.getInstance();
  const userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent;

  // Tabs.
  const [tabs, setTabs] = createSignal<TabOption[]>(initialTabs());
  const [activeTab, setActiveTab] = createSignal<TabId>("extractor");
  const [slideDirection, setSlideDirection] = createSignal<"left" | "right">("right");
  const [stickyEnabled, setStickyEnabled] = createSignal(false);
  const [mobileNavOpen, setMobileNavOpen] = createSignal(false);
  const [showClearHistoryConfirm, setShowClearHistoryConfirm] = createSignal(false);

  // Engines and the cloud.
  const [ocrOptions, setOcrOptions] = createSignal<OcrOption[]>(ENGINE_OPTIONS.map((o) => ({ ...o })));
  const [ocrEngineId, setOcrEngineId] = createSignal<EngineId>(pickDefaultEngine(userAgent));
  const [saasEnabled, setSaasEnabled] = createSignal(false);
  const [saasBaseUrl, setSaasBaseUrl] = createSignal(CLOUD_BASE_URL);
  const [saasProviders, setSaasProviders] = createSignal<ProviderOption[]>(BUILTIN_PROVIDERS.map((p) => ({ ...p })));
  const [saasDefaultProvider, setSaasDefaultProvider] = createSignal<string>(DEFAULT_PROVIDER_ID);
  const [saasRequestTimeoutMs, setSaasRequestTimeoutMs] = createSignal(DEFAULT_SAAS_TIMEOUT_MS);
  const [hasSaasApiKey, setHasSaasApiKey] = createSignal(false);

  // Extractor.
  const [selectedImage, setSelectedImage] = createSignal("");
  const [imagePreview, setImagePreview] = createSignal("");
  const [ocrResult, setOcrResult] = createSignal("");
  const [isProcessing, setIsProcessing] = createSignal(false);
  const [isInitializing, setIsInitializing] = createSignal(false);
  const [isOcrReady, setIsOcrReady] = createSignal(false);
  const [initProgress, setInitProgress] = createSignal(0);
  let initPromise: Promise<unknown> | null = null;
  const [errorMessage, setErrorMessage] = createSignal("");
  const [globalError, setGlobalError] = createSignal("");
  const [history, setHistory] = createSignal<HistoryRow[]>([]);
  const [expectSingleChar, setExpectSingleChar] = createSignal(false);
  const [disableHistory, setDisableHistory] = createSignal(false);

  // Tool paths with their override toggles.
  const overrides = Object.fromEntries(
    OVERRIDE_KEYS.map((k) => {
      const [value, setValue] = createSignal("");
      const [isOn, setOn] = createSignal(false);
      return [k, { value, setValue, on: isOn, setOn } satisfies Override];
    }),
  ) as Record<OverrideKey, Override>;
  const [downloadsPath, setDownloadsPath] = createSignal("");
  const [defaultExplorerCommand, setDefaultExplorerCommand] = createSignal("");
  const [convertOutputFormat, setConvertOutputFormat] = createSignal("html");
  const [pandocFormats, setPandocFormats] = createSignal<string[]>([]);
  const [pandocInputFormats, setPandocInputFormats] = createSignal<string[]>([]);
  const [converterFiles, setConverterFiles] = createSignal<string[]>([]);
  const [converterStatus, setConverterStatus] = createSignal("");
  const [cliDiagnostics, setCliDiagnostics] = createSignal<unknown>(null);

  const [settingsLoaded, setSettingsLoaded] = createSignal(false);
  const [isWindows, setIsWindows] = createSignal(false);
  const [isLinux, setIsLinux] = createSignal(false);
  const [isMobile, setIsMobile] = createSignal(false);

  /** The engine id stored before this start, if any: the native check depends on it. */
  let storedEngine: EngineId | undefined;
  /** Override keys that held a stored value at this start. */
  const storedOverrides = new Set<OverrideKey>();

  // Derived values.
  const selectedProvider = createMemo(() => saasProviders().find((p) => p.value === saasDefaultProvider()) ?? null);
  const offeredOptions = createMemo(() => offeredEngines(ocrOptions(), saasEnabled()));
  const ocrEngine = createMemo(() => ocrOptions().find((o) => o.value === ocrEngineId()) ?? null);
  const parsedResults = createMemo<PaddleOutputItem[] | null>(() => parseResultCards(ocrResult()));
  const useCustomExplorer = () => overrides.customExplorer.on();
  const customExplorerActive = () => useCustomExplorer() && overrides.customExplorer.value() !== "";

  // Engine list rules, kept at all times.
  createEffect(() => {
    const label = saasLabel(selectedProvider() ?? { value: saasDefaultProvider() });
    setOcrOptions((list) => withSaasLabel(list, label));
  });
  createEffect(() => {
    const list = ocrOptions();
    if (!list.some((o) => o.value === ocrEngineId())) setOcrEngineId(firstAvailableEngine(list));
  });

  // Tab rules.
  const changeTab = (tab: TabId) => {
    setSlideDirection(slideDirectionFor(tabs(), activeTab(), tab));
    setActiveTab(tab);
  };
  createEffect(() => {
    const list = tabs();
    if (!list.some((t) => t.value === activeTab())) setActiveTab(fallbackTab(list));
  });
  createEffect(
    on(activeTab, (tab) => {
      if (tab === "history" || tab === "translation") void loadHistory();
    }),
  );
  let stickyTimer: ReturnType<typeof setTimeout> | undefined;
  createEffect(
    on(activeTab, (tab) => {
      clearTimeout(stickyTimer);
      setStickyEnabled(false);
      if (tab === "settings") stickyTimer = setTimeout(() => setStickyEnabled(true), 360);
    }),
  );
  onCleanup(() => clearTimeout(stickyTimer));

  /** Typing in the Pandoc path field shows or hides the Converter tab. */
  const onPandocPathInput = (value: string) => {
    overrides.pandocPath.setValue(value);
    setTabs((t) => (value !== "" ? withConverterAtSecond(t) : withoutTab(t, "converter")));
  };

  // Write-back: nothing before the stored settings are applied, then every change.
  const writeBack = (write: () => void) =>
    createEffect(() => {
      if (settingsLoaded()) write();
    });
  writeBack(() => store.writeSetting("ocrEngine", ocrEngineId()));
  writeBack(() => store.writeSettingAsString("expectSingleChar", expectSingleChar()));
  writeBack(() => store.writeSettingAsString("disableHistory", disableHistory()));
  writeBack(() => store.writeSettingAsString("saasEnabled", saasEnabled()));
  for (const key of OVERRIDE_KEYS) {
    writeBack(() => store.writeOverrideSetting(key, overrides[key].on(), overrides[key].value()));
  }
  writeBack(() => store.writeSetting("convertOutputFormat", convertOutputFormat()));
  writeBack(() => store.writeSetting("saasBaseUrl", saasBaseUrl()));
  writeBack(() => store.writeSetting("saasDefaultProvider", saasDefaultProvider()));
  writeBack(() => store.writeSettingAsString("saasRequestTimeoutMs", saasRequestTimeoutMs()));

  function applySettings(stored: Record<string, string>) {
    const d = decodeSettings(stored);
    batch(() => {
      if (d.ocrEngine) {
        storedEngine = d.ocrEngine;
        setOcrEngineId(d.ocrEngine);
      }
      if (d.expectSingleChar !== undefined) setExpectSingleChar(d.expectSingleChar);
      if (d.disableHistory !== undefined) setDisableHistory(d.disableHistory);
      if (d.saasEnabled !== undefined) setSaasEnabled(d.saasEnabled);
      for (const key of OVERRIDE_KEYS) {
        const v = d.overrides[key];
        if (v !== undefined) {
          storedOverrides.add(key);
          overrides[key].setValue(v);
          overrides[key].setOn(true);
        }
      }
      if (d.convertOutputFormat) setConvertOutputFormat(d.convertOutputFormat);
      if (d.saasBaseUrl) setSaasBaseUrl(d.saasBaseUrl);
      if (d.saasDefaultProvider) setSaasDefaultProvider(d.saasDefaultProvider);
      if (d.saasRequestTimeoutMs !== undefined) setSaasRequestTimeoutMs(d.saasRequestTimeoutMs);
    });
  }

  /**
   * Puts a detected tool path into its value. At start-up a stored override that is switched
   * on keeps the user's path; the row's reset always takes the detected one.
   */
  function takeDetectedPath(key: "tesseractPath" | "pandocPath" | "argosPath", path: string, fromReset: boolean) {
    if (!fromReset && overrides[key].on()) return;
    overrides[key].setValue(path);
  }

  async function checkTesseract(fromReset = true): Promise<DefaultPaths> {
    try {
      const paths = await invoke<DefaultPaths>("get_default_paths");
      if (nonEmpty(paths?.tesseract)) {
        takeDetectedPath("tesseractPath", paths.tesseract, fromReset);
        setOcrOptions((l) => withEngine(l, "tesseract"));
      } else {
        setOcrOptions((l) => withoutEngine(l, "tesseract"));
      }
      return paths;
    } catch (err) {
      console.warn("Failed to check Tesseract:", err);
      return { tesseract: null, pandoc: null, argos: null, explorer: null };
    }
  }

  async function checkPandoc(fromReset = true): Promise<void> {
    let paths: DefaultPaths;
    try {
      paths = await invoke<DefaultPaths>("get_default_paths");
    } catch (err) {
      console.warn("Failed to check Pandoc:", err);
      return;
    }
    if (!nonEmpty(paths?.pandoc)) return;
    takeDetectedPath("pandocPath", paths.pandoc, fromReset);
    try {
      const [outputs, inputs] = await Promise.all([
        invoke<string[]>("get_pandoc_formats", { pandocPath: paths.pandoc }),
        invoke<string[]>("get_pandoc_input_formats", { pandocPath: paths.pandoc }),
      ]);
      if (Array.isArray(outputs) && outputs.length) {
        setPandocFormats(outputs);
        if (!outputs.includes(convertOutputFormat())) setConvertOutputFormat(outputs[0]);
      }
      if (Array.isArray(inputs) && inputs.length) setPandocInputFormats(inputs);
      setTabs((t) => withConverter(t));
    } catch (err) {
      console.warn("Failed to fetch pandoc formats:", err);
    }
  }

  async function checkArgos(fromReset = true): Promise<void> {
    try {
      const paths = await invoke<DefaultPaths>("get_default_paths");
      if (nonEmpty(paths?.argos)) {
        takeDetectedPath("argosPath", paths.argos, fromReset);
        setTabs((t) => withTranslation(t));
      } else {
        setTabs((t) => withoutTab(t, "translation"));
      }
    } catch (err) {
      console.warn("Failed to check Argos:", err);
    }
  }

  async function checkNative(): Promise<void> {
    const available = await invoke<boolean>("is_native_ocr_available");
    if (!available) {
      setOcrOptions((l) => withoutEngine(l, "native"));
      if (storedEngine === "native") setOcrEngineId("paddleocr");
    } else {
      setOcrOptions((l) => withEngine(l, "native"));
      if (storedEngine === "native" || storedEngine === undefined) setOcrEngineId("native");
    }
  }

  async function runCliDiagnostics(): Promise<void> {
    const args: Record<string, string> = {};
    if (overrides.pandocPath.value()) args.pandocPath = overrides.pandocPath.value();
    if (overrides.argosPath.value()) args.argosPath = overrides.argosPath.value();
    if (overrides.tesseractPath.value()) args.tesseractPath = overrides.tesseractPath.value();
    setCliDiagnostics(await invoke("get_cli_diagnostics", { args }));
  }

  async function loadHistory(): Promise<void> {
    try {
      const db = await store.getDbHandle();
      const rows = await db.select<HistoryRow>(SQL.loadHistory);
      setHistory(rows);
    } catch (err) {
      console.warn("Failed to load history:", errorText(err));
    }
  }

  async function refreshProviders(): Promise<void> {
    if (!saasBaseUrl() || !hasSaasApiKey()) {
      setSaasProviders(BUILTIN_PROVIDERS.map((p) => ({ ...p })));
      return;
    }
    try {
      const listed = await invoke<{ id: string; name?: string; isAsync?: boolean }[]>("saas_list_providers", {
        args: { baseUrl: saasBaseUrl(), timeoutMs: saasRequestTimeoutMs() },
      });
      const fetched = (Array.isArray(listed) ? listed : []).filter((p) => p && typeof p.id === "string").map(providerFromService);
      setSaasProviders(fetched.length ? fetched : BUILTIN_PROVIDERS.map((p) => ({ ...p })));
      if (!fetched.some((p) => p.value === saasDefaultProvider())) {
        setSaasDefaultProvider(fetched.length ? fetched[0].value : DEFAULT_PROVIDER_ID);
      }
      showToast({ title: "Fetched providers", description: String(fetched.length), variant: "success" });
    } catch (err) {
      showToast({ title: "Provider list failed", description: errorText(err), variant: "error" });
      setSaasProviders(BUILTIN_PROVIDERS.map((p) => ({ ...p })));
    }
  }

  // Extractor operations.

  function showSelection(path: string, preview: string) {
    batch(() => {
      setSelectedImage(path);
      setImagePreview(preview);
      setErrorMessage("");
      setOcrResult("");
    });
  }

  async function performOCR(): Promise<void> {
    if (!selectedImage()) {
      setErrorMessage("Please select an image first");
      return;
    }
    // What this run works on is fixed now; a new choice during the run does not leak into its row.
    const path = selectedImage();
    const preview = imagePreview();
    const engine = ocrEngineId();
    if (engine !== "tesseract" && !isOcrReady() && initPromise) {
      try {
        await initPromise;
      } catch {
        // a failed initialisation does not block the run
      }
    }
    batch(() => {
      setIsProcessing(true);
      setErrorMessage("");
      setOcrResult("");
    });
    try {
      if (engine === "saas" && !saasEnabled()) {
        setErrorMessage("Enable Cloud in Settings to use Cloud OCR");
        return;
      }
      const tesseract = overrides.tesseractPath.value();
      const answer = await invoke("ocr_image", {
        path,
        engine,
        tesseractPath: tesseract ? tesseract : null,
        saasOptions:
          engine === "saas" ? { baseUrl: saasBaseUrl(), providerId: saasDefaultProvider(), timeoutMs: saasRequestTimeoutMs() } : null,
      });
      const text = cleanOcrAnswer(answerText(answer), engine, expectSingleChar());
      setOcrResult(text);
      if (shouldRecordHistory(text, disableHistory())) {
        console.log("[performOCR] Saving to history...");
        try {
          const db = await store.getDbHandle();
          const res = await db.execute(SQL.insertRecord, [path, preview, historyText(text), engine, Math.floor(Date.now() / 1000)]);
          console.log("[performOCR] Saved with ID:", res.lastInsertId);
          await loadHistory();
        } catch (err) {
          console.warn("[performOCR] Failed to save history:", errorText(err));
        }
      } else {
        console.log("[performOCR] Skipping history save: Empty result or no text detected.");
      }
    } catch (err) {
      setErrorMessage(`OCR failed: ${errorText(err)}`);
    } finally {
      setIsProcessing(false);
    }
  }

  async function selectImage(): Promise<void> {
    if (customExplorerActive()) {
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

  function readAsDataUrl(file: Blob): Promise<string> {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error ?? new Error("Failed to read the image"));
      reader.readAsDataURL(file);
    });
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
      if (activeTab() !== "extractor") changeTab("extractor");
    } catch (err) {
      setErrorMessage(`Failed to process pasted image: ${errorText(err)}`);
    }
  }

  async function handleFileDrop(paths: unknown): Promise<void> {
    if (!Array.isArray(paths)) return;
    const list = paths.filter(nonEmpty);
    if (!list.length) return;
    console.log("Backend file-drop event:", list);
    if (activeTab() === "converter") {
      setConverterFiles((existing) => [...new Set([...existing, ...list])]);
      setErrorMessage("");
      setConverterStatus("");
      return;
    }
    const path = list[0];
    try {
      const preview = await invoke<string>("read_image_as_base64", { path });
      showSelection(path, preview);
      if (activeTab() !== "extractor") changeTab("extractor");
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
      if (activeTab() !== "extractor") changeTab("extractor");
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
    batch(() => {
      setSelectedImage(path);
      setErrorMessage("");
      setOcrResult("");
    });
    try {
      setImagePreview(await invoke<string>("read_image_as_base64", { path }));
    } catch (err) {
      setErrorMessage(`${previewFailure}: ${errorText(err)}`);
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

  function openLearnMore() {
    void invoke("plugin:opener|open_url", { url: ZELN_LEARN_MORE_URL }).catch((err) => console.warn("Failed to open link:", err));
  }

  // Start-up.

  function detectPlatform() {
    let type: string | null = null;
    try {
      type = osType();
      console.log("[App] Detected OS:", type);
    } catch (err) {
      console.warn("Failed to detect OS via plugin:", err);
    }
    const flags = platformFlags(type, userAgent);
    batch(() => {
      setIsWindows(flags.isWindows);
      setIsLinux(flags.isLinux);
      setIsMobile(flags.isMobile);
      if (flags.isMobile) {
        setOcrOptions(ENGINE_OPTIONS.filter((o) => o.value === "native").map((o) => ({ ...o })));
        setOcrEngineId("native");
      }
    });
    if (flags.bodyClass) document.body.classList.add(flags.bodyClass);
  }

  async function start(): Promise<void> {
    detectPlatform();
    const onPaste = (e: ClipboardEvent) => void handlePaste(e);
    const onError = (e: ErrorEvent) => setGlobalError(e.error?.message || e.message || "Unhandled error");
    const onRejection = (e: PromiseRejectionEvent) => setGlobalError(e.reason !== undefined && e.reason !== null ? errorText(e.reason) : "Unhandled rejection");
    window.addEventListener("paste", onPaste);
    window.addEventListener("error", onError);
    window.addEventListener("unhandledrejection", onRejection);
    const unlisteners: (() => void)[] = [];
    onCleanup(() => {
      window.removeEventListener("paste", onPaste);
      window.removeEventListener("error", onError);
      window.removeEventListener("unhandledrejection", onRejection);
      unlisteners.forEach((u) => u());
    });

    if (!isInShell()) return;
    try {
      unlisteners.push(await listen<string[]>("file-drop", (paths) => void handleFileDrop(paths)));
      unlisteners.push(
        await listen<number>("ocr-init-progress", (value) => {
          const n = Number(value);
          console.log("OCR Init Progress:", n);
          setInitProgress(n);
          if (n >= 100) {
            setIsOcrReady(true);
            setIsInitializing(false);
          }
        }),
      );

      setIsInitializing(true);
      initPromise = invoke("initialize_ocr");
      initPromise.then(
        () => setIsOcrReady(true),
        (err) => setGlobalError(errorText(err)),
      ).finally(() => setIsInitializing(false));

      applySettings(await store.loadSettings());
      setSettingsLoaded(true);

      try {
        setHasSaasApiKey(!!(await invoke<boolean>("has_saas_api_key")));
      } catch {
        setHasSaasApiKey(false);
      }

      const probes = [
        checkTesseract(false).then((paths) => {
          if (!storedOverrides.has("defaultPath") && nonEmpty(paths.explorer)) overrides.defaultPath.setValue(paths.explorer);
        }),
        invoke<string | null>("get_downloads_path").then((dir) => {
          if (!nonEmpty(dir)) return;
          setDownloadsPath(dir);
          for (const key of ["converterOutputPath", "batchOutputPath", "clipboardDownloadPath"] as const) {
            if (!storedOverrides.has(key)) overrides[key].setValue(dir);
          }
        }),
        invoke<string>("get_default_explorer_command").then((cmd) => {
          if (!nonEmpty(cmd)) return;
          setDefaultExplorerCommand(cmd);
          if (!storedOverrides.has("customExplorer")) overrides.customExplorer.setValue(cmd);
        }),
        checkPandoc(false),
        checkArgos(false),
        checkNative(),
      ];
      const settled = await Promise.allSettled(probes);
      const failed = settled.find((r): r is PromiseRejectedResult => r.status === "rejected");
      if (failed) setErrorMessage(`Failed to initialize OCR engines: ${errorText(failed.reason)}`);
      try {
        await runCliDiagnostics();
      } catch (err) {
        console.warn("Background initialization error:", err);
      }
    } catch (err) {
      setErrorMessage(`Failed to initialize OCR engines: ${errorText(err)}`);
    }
  }

  return {
    store,
    tabs,
    setTabs,
    activeTab,
    changeTab,
    slideDirection,
    stickyEnabled,
    mobileNavOpen,
    setMobileNavOpen,
    showClearHistoryConfirm,
    setShowClearHistoryConfirm,
    ocrOptions,
    offeredOptions,
    ocrEngine,
    ocrEngineId,
    setOcrEngineId,
    saasEnabled,
    setSaasEnabled,
    saasBaseUrl,
    saasProviders,
    saasDefaultProvider,
    setSaasDefaultProvider,
    saasRequestTimeoutMs,
    hasSaasApiKey,
    setHasSaasApiKey,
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
    globalError,
    history,
    expectSingleChar,
    setExpectSingleChar,
    disableHistory,
    setDisableHistory,
    overrides,
    customExplorerActive,
    downloadsPath,
    defaultExplorerCommand,
    convertOutputFormat,
    setConvertOutputFormat,
    pandocFormats,
    pandocInputFormats,
    converterFiles,
    converterStatus,
    cliDiagnostics,
    settingsLoaded,
    isWindows,
    isLinux,
    isMobile,
    onPandocPathInput,
    checkTesseract,
    checkPandoc,
    checkArgos,
    loadHistory,
    refreshProviders,
    performOCR,
    selectImage,
    handleFileDrop,
    captureFromScreen,
    downloadClipboardImage,
    removeFile,
    usePickedPhoto,
    openAnyFile,
    openLearnMore,
    start,
  };
}

export type AppState = ReturnType<typeof createAppState>;
