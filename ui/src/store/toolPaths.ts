// The paths of the external tools and output folders with their override switches, the
// probes that detect the tools, the Pandoc format lists and the tool diagnostics.

import { createSignal, type Accessor, type Setter } from "solid-js";
import { errorText, invoke } from "../bridge";
import { formatOptions } from "../lib/converter";
import { withEngine, withoutEngine } from "../lib/engines";
import { OVERRIDE_KEYS, type OverrideKey } from "../lib/settingsCodec";
import { withConverter, withConverterAtSecond, withoutTab, withTranslation } from "../lib/tabs";
import type { EnginesStore } from "./engines";
import type { TabsStore } from "./tabs";

export interface DefaultPaths {
  tesseract: string | null;
  pandoc: string | null;
  argos: string | null;
  explorer: string | null;
}

/** One path setting: the value the page uses and whether the user's override is on. */
export interface Override {
  value: Accessor<string>;
  setValue: Setter<string>;
  on: Accessor<boolean>;
  setOn: Setter<boolean>;
}

export function nonEmpty(v: unknown): v is string {
  return typeof v === "string" && v !== "";
}

const NO_PATHS: DefaultPaths = { tesseract: null, pandoc: null, argos: null, explorer: null };

export function createToolPathsStore(engines: EnginesStore, tabs: TabsStore) {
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
  const [cliDiagnostics, setCliDiagnostics] = createSignal<unknown>(null);
  const [cliDiagnosticsError, setCliDiagnosticsError] = createSignal("");
  const [isCheckingCli, setIsCheckingCli] = createSignal(false);

  const customExplorerActive = () => overrides.customExplorer.on() && overrides.customExplorer.value() !== "";

  /** Typing in the Pandoc path field shows or hides the Converter tab. */
  const onPandocPathInput = (value: string) => {
    overrides.pandocPath.setValue(value);
    tabs.setTabs((t) => (value !== "" ? withConverterAtSecond(t) : withoutTab(t, "converter")));
  };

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
        engines.setOcrOptions((l) => withEngine(l, "tesseract"));
      } else {
        engines.setOcrOptions((l) => withoutEngine(l, "tesseract"));
      }
      return paths;
    } catch (err) {
      console.warn("Failed to check Tesseract:", err);
      return { ...NO_PATHS };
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
      tabs.setTabs((t) => withConverter(t));
    } catch (err) {
      console.warn("Failed to fetch pandoc formats:", err);
    }
  }

  async function checkArgos(fromReset = true): Promise<void> {
    try {
      const paths = await invoke<DefaultPaths>("get_default_paths");
      if (nonEmpty(paths?.argos)) {
        takeDetectedPath("argosPath", paths.argos, fromReset);
        tabs.setTabs((t) => withTranslation(t));
      } else {
        tabs.setTabs((t) => withoutTab(t, "translation"));
      }
    } catch (err) {
      console.warn("Failed to check Argos:", err);
    }
  }

  /**
   * Once the start-up probes have landed: a stored output format that neither Pandoc's list
   * nor the built-in one offers falls back to HTML.
   */
  function settleOutputFormat(): void {
    const offered = formatOptions(pandocFormats());
    if (!offered.some((f) => f.value === convertOutputFormat())) setConvertOutputFormat("html");
  }

  /** Runs the tool diagnostics with the paths in use and keeps the answer; failures reject. */
  async function runCliDiagnostics(): Promise<void> {
    const args: Record<string, string> = {};
    if (overrides.pandocPath.value()) args.pandocPath = overrides.pandocPath.value();
    if (overrides.argosPath.value()) args.argosPath = overrides.argosPath.value();
    if (overrides.tesseractPath.value()) args.tesseractPath = overrides.tesseractPath.value();
    setCliDiagnostics(await invoke("get_cli_diagnostics", { args }));
  }

  /**
   * The diagnostics panel's run: its failure is shown in the panel, the last result kept. The
   * log line names the run: the panel's refresh by default, the start-up's background run when
   * it passes its own text.
   */
  async function checkCliDiagnostics(logText = "Failed to check CLI diagnostics:"): Promise<void> {
    setIsCheckingCli(true);
    setCliDiagnosticsError("");
    try {
      await runCliDiagnostics();
    } catch (err) {
      console.warn(logText, err);
      setCliDiagnosticsError(`Failed to check CLI diagnostics: ${errorText(err)}`);
    } finally {
      setIsCheckingCli(false);
    }
  }

  return {
    overrides,
    customExplorerActive,
    downloadsPath,
    setDownloadsPath,
    defaultExplorerCommand,
    setDefaultExplorerCommand,
    convertOutputFormat,
    setConvertOutputFormat,
    pandocFormats,
    pandocInputFormats,
    cliDiagnostics,
    onPandocPathInput,
    checkTesseract,
    checkPandoc,
    checkArgos,
    settleOutputFormat,
    runCliDiagnostics,
    checkCliDiagnostics,
    cliDiagnosticsError,
    isCheckingCli,
  };
}

export type ToolPathsStore = ReturnType<typeof createToolPathsStore>;
