// Start-up of the page: platform flags, the stored settings and their write-back, the
// background probes, and the page-wide error of unhandled failures.

import { batch, createEffect, createSignal, onCleanup } from "solid-js";
import { errorText, invoke, isInShell, listen, osType } from "../bridge";
import type { EngineId } from "../lib/engines";
import { platformFlags } from "../lib/platform";
import { decodeSettings, OVERRIDE_KEYS, type OverrideKey } from "../lib/settingsCodec";
import type { EnginesStore } from "./engines";
import type { ExtractorStore } from "./extractor";
import type { HistoryStore } from "./history";
import type { SettingsStore } from "./settingsStore";
import { nonEmpty, type ToolPathsStore } from "./toolPaths";

interface StartupDeps {
  store: SettingsStore;
  engines: EnginesStore;
  tools: ToolPathsStore;
  history: HistoryStore;
  extractor: ExtractorStore;
  userAgent: string;
}

export function createStartupStore(deps: StartupDeps) {
  const { store, engines, tools, history, extractor, userAgent } = deps;
  const overrides = tools.overrides;

  const [settingsLoaded, setSettingsLoaded] = createSignal(false);
  const [isWindows, setIsWindows] = createSignal(false);
  const [isLinux, setIsLinux] = createSignal(false);
  const [isMobile, setIsMobile] = createSignal(false);
  const [globalError, setGlobalError] = createSignal("");

  /** The engine id stored before this start, if any: the native check depends on it. */
  let storedEngine: EngineId | undefined;
  /** Override keys that held a stored value at this start. */
  const storedOverrides = new Set<OverrideKey>();

  // Write-back: nothing before the stored settings are applied, then every change.
  const writeBack = (write: () => void) =>
    createEffect(() => {
      if (settingsLoaded()) write();
    });
  writeBack(() => store.writeSetting("ocrEngine", engines.ocrEngineId()));
  writeBack(() => store.writeSettingAsString("expectSingleChar", extractor.expectSingleChar()));
  writeBack(() => store.writeSettingAsString("disableHistory", history.disableHistory()));
  writeBack(() => store.writeSettingAsString("saasEnabled", engines.saasEnabled()));
  for (const key of OVERRIDE_KEYS) {
    writeBack(() => store.writeOverrideSetting(key, overrides[key].on(), overrides[key].value()));
  }
  writeBack(() => store.writeSetting("convertOutputFormat", tools.convertOutputFormat()));
  writeBack(() => store.writeSetting("saasBaseUrl", engines.saasBaseUrl()));
  writeBack(() => store.writeSetting("saasDefaultProvider", engines.saasDefaultProvider()));
  writeBack(() => store.writeSettingAsString("saasRequestTimeoutMs", engines.saasRequestTimeoutMs()));

  function applySettings(stored: Record<string, string>) {
    const d = decodeSettings(stored);
    batch(() => {
      if (d.ocrEngine) {
        storedEngine = d.ocrEngine;
        engines.setOcrEngineId(d.ocrEngine);
      }
      if (d.expectSingleChar !== undefined) extractor.setExpectSingleChar(d.expectSingleChar);
      if (d.disableHistory !== undefined) history.setDisableHistory(d.disableHistory);
      if (d.saasEnabled !== undefined) engines.setSaasEnabled(d.saasEnabled);
      for (const key of OVERRIDE_KEYS) {
        const v = d.overrides[key];
        if (v !== undefined) {
          storedOverrides.add(key);
          overrides[key].setValue(v);
          overrides[key].setOn(true);
        }
      }
      if (d.convertOutputFormat) tools.setConvertOutputFormat(d.convertOutputFormat);
      if (d.saasBaseUrl) engines.setSaasBaseUrl(d.saasBaseUrl);
      if (d.saasDefaultProvider) engines.setSaasDefaultProvider(d.saasDefaultProvider);
      if (d.saasRequestTimeoutMs !== undefined) engines.setSaasRequestTimeoutMs(d.saasRequestTimeoutMs);
    });
  }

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
      if (flags.isMobile) engines.useMobileEngines();
    });
    if (flags.bodyClass) document.body.classList.add(flags.bodyClass);
  }

  /**
   * The background probes of the tools, the download folder and the explorer command. Each
   * reports its own failure in the log under what it looked up; none stops the others.
   */
  function probes(): Promise<unknown>[] {
    return [
      tools.checkTesseract(false).then((paths) => {
        if (!storedOverrides.has("defaultPath") && nonEmpty(paths.explorer)) overrides.defaultPath.setValue(paths.explorer);
      }),
      invoke<string | null>("get_downloads_path").then(
        (dir) => {
          if (!nonEmpty(dir)) return;
          tools.setDownloadsPath(dir);
          for (const key of ["converterOutputPath", "batchOutputPath", "clipboardDownloadPath"] as const) {
            if (!storedOverrides.has(key)) overrides[key].setValue(dir);
          }
        },
        (err) => console.warn("Failed to get downloads path:", err),
      ),
      invoke<string>("get_default_explorer_command").then(
        (cmd) => {
          if (!nonEmpty(cmd)) return;
          tools.setDefaultExplorerCommand(cmd);
          if (!storedOverrides.has("customExplorer")) overrides.customExplorer.setValue(cmd);
        },
        (err) => console.warn("Failed to get default explorer command:", err),
      ),
      tools.checkPandoc(false),
      tools.checkArgos(false),
      engines.checkNative(storedEngine).catch((err) => console.warn("Failed to check native OCR:", err)),
    ];
  }

  async function start(): Promise<void> {
    detectPlatform();
    const onPaste = (e: ClipboardEvent) => void extractor.handlePaste(e);
    const onError = (e: ErrorEvent) => setGlobalError(e.error?.message || e.message || "Unhandled error");
    const onRejection = (e: PromiseRejectionEvent) =>
      setGlobalError(e.reason !== undefined && e.reason !== null ? errorText(e.reason) : "Unhandled rejection");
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
      unlisteners.push(await listen<string[]>("file-drop", (paths) => void extractor.handleFileDrop(paths)));
      unlisteners.push(await listen<number>("ocr-init-progress", extractor.onInitProgress));
      extractor.beginInitialization(setGlobalError);

      applySettings(await store.loadSettings());
      setSettingsLoaded(true);

      try {
        engines.setHasSaasApiKey(!!(await invoke<boolean>("has_saas_api_key")));
      } catch {
        engines.setHasSaasApiKey(false);
      }

      await Promise.allSettled(probes());
      tools.settleOutputFormat();
      await tools.checkCliDiagnostics("Background initialization error:");
    } catch (err) {
      extractor.setErrorMessage(`Failed to initialize OCR engines: ${errorText(err)}`);
    }
  }

  return {
    settingsLoaded,
    isWindows,
    isLinux,
    isMobile,
    globalError,
    setGlobalError,
    start,
  };
}

export type StartupStore = ReturnType<typeof createStartupStore>;
