// The converter's run: the documents queued in the extractor store's list are converted one
// after the other by Pandoc, with progress, a status line and an error summary.

import { batch, createSignal } from "solid-js";
import { errorText, invoke } from "../bridge";
import { appendPaths, chosenPaths, conversionSummary, documentFilters, type ConversionFailure } from "../lib/converter";
import type { ExtractorStore } from "./extractor";
import type { ToolPathsStore } from "./toolPaths";

export function createConverterStore(deps: { extractor: ExtractorStore; tools: ToolPathsStore }) {
  const { extractor, tools } = deps;
  const [isConverting, setIsConverting] = createSignal(false);
  const [conversionProgress, setConversionProgress] = createSignal({ current: 0, total: 0 });

  const clearMessages = () =>
    batch(() => {
      extractor.setErrorMessage("");
      extractor.setConverterStatus("");
    });

  async function selectDocuments(): Promise<void> {
    if (isConverting()) return;
    let answer: unknown;
    try {
      answer = await invoke("plugin:dialog|open", {
        options: { multiple: true, filters: documentFilters(tools.pandocInputFormats()) },
      });
    } catch (err) {
      extractor.setErrorMessage(`Failed to select document: ${errorText(err)}`);
      return;
    }
    batch(() => {
      const chosen = chosenPaths(answer);
      if (chosen.length) extractor.setConverterFiles((l) => appendPaths(l, chosen));
      clearMessages();
    });
  }

  function removeDocument(path: string): void {
    batch(() => {
      extractor.setConverterFiles((l) => l.filter((p) => p !== path));
      clearMessages();
    });
  }

  const clearAll = () => extractor.setConverterFiles([]);

  /** Converts a snapshot of the list; drops and "Clear All" during the run change only the list. */
  async function convertAll(): Promise<void> {
    const files = [...extractor.converterFiles()];
    const pandocPath = tools.overrides.pandocPath.value();
    const outputPath = tools.overrides.converterOutputPath.value();
    const outputFormat = tools.convertOutputFormat();
    batch(() => {
      setIsConverting(true);
      clearMessages();
      setConversionProgress({ current: 0, total: files.length });
    });
    let successes = 0;
    const failures: ConversionFailure[] = [];
    for (const [i, inputPath] of files.entries()) {
      try {
        await invoke<string>("convert_document", {
          inputPath,
          outputFormat,
          pandocPath: pandocPath || null,
          outputPath: outputPath || null,
        });
        successes++;
      } catch (err) {
        failures.push({ path: inputPath, error: errorText(err) });
      }
      setConversionProgress({ current: i + 1, total: files.length });
    }
    const summary = conversionSummary(files.length, successes, failures);
    batch(() => {
      if (summary.errorMessage) extractor.setErrorMessage(summary.errorMessage);
      if (summary.status) extractor.setConverterStatus(summary.status);
      setIsConverting(false);
    });
  }

  return { isConverting, conversionProgress, selectDocuments, removeDocument, clearAll, convertAll };
}

export type ConverterStore = ReturnType<typeof createConverterStore>;
