import { Button } from "@kobalte/core/button";
import { For, Show, type JSX } from "solid-js";
import { CheckCircleIcon, CloseIcon, DocumentIcon } from "../components/icons";
import { SearchableSelect } from "../components/SearchableSelect";
import { Tooltip } from "../components/Tooltip";
import { convertButtonLabel, formatChoice, formatOptions, type FormatOption } from "../lib/converter";
import { fileNameOf } from "../lib/ocrText";
import { useConverter, useExtractor, useToolPaths } from "../store/context";
import styles from "./ConverterView.module.css";

/** Converts the queued documents into one format through Pandoc. */
export function ConverterView(): JSX.Element {
  const conv = useConverter();
  const ex = useExtractor();
  const tools = useToolPaths();
  const files = () => ex.converterFiles();
  const offered = () => formatOptions(tools.pandocFormats());
  const choice = () => formatChoice(tools.convertOutputFormat(), offered());
  const convertDisabled = () => !files().length || !tools.overrides.pandocPath.value() || conv.isConverting();

  const openDialog = () => {
    if (!conv.isConverting()) void conv.selectDocuments();
  };
  const onZoneKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      openDialog();
    }
  };

  return (
    <div class="card-panel tool-view">
      <div>
        <h2 class="section-header-first">Document Converter</h2>
        <p class="tool-view-subtitle">Convert your documents between formats using Pandoc</p>
      </div>

      <div class={styles.caption}>
        <span>Input Documents</span>
        <Show when={files().length}>
          <Button class={`button ${styles.small}`} onClick={conv.clearAll}>
            Clear All
          </Button>
        </Show>
      </div>
      <div
        class="converter-dropzone"
        role="button"
        tabIndex={0}
        data-disabled={conv.isConverting() ? "true" : undefined}
        onClick={openDialog}
        onKeyDown={onZoneKey}
      >
        <span>{files().length ? `${files().length} files selected` : "Drop documents here or click to select..."}</span>
        <Button
          class="button"
          disabled={conv.isConverting()}
          onClick={(e: MouseEvent) => {
            e.stopPropagation();
            openDialog();
          }}
        >
          {files().length ? "Add Documents" : "Select Documents"}
        </Button>
      </div>

      <Show when={files().length}>
        <div class={styles.list} role="list" aria-label="Input documents">
          <For each={files()}>
            {(path) => (
              <div class={styles.row} role="listitem">
                <DocumentIcon />
                <Tooltip content={path}>
                  <div class={styles.names}>
                    <span class={styles.name}>{fileNameOf(path)}</span>
                    <span class={styles.path}>{path}</span>
                  </div>
                </Tooltip>
                <Tooltip content="Remove file">
                  <Button
                    class="icon-button"
                    aria-label="Remove file"
                    disabled={conv.isConverting()}
                    onClick={() => conv.removeDocument(path)}
                  >
                    <CloseIcon />
                  </Button>
                </Tooltip>
              </div>
            )}
          </For>
        </div>
      </Show>

      <SearchableSelect<FormatOption>
        label="Output Format"
        options={offered()}
        value={choice()}
        onChange={(o) => {
          if (o && o.value) tools.setConvertOutputFormat(o.value);
        }}
        optionValue={(o) => o.value}
        optionLabel={(o) => o.label}
        noTruncate
        disabled={conv.isConverting()}
      />

      <Button class={`button ${styles.convert}`} disabled={convertDisabled()} onClick={() => void conv.convertAll()}>
        {convertButtonLabel(files().length, conv.isConverting(), conv.conversionProgress().current, conv.conversionProgress().total)}
      </Button>

      <Show when={ex.converterStatus()}>
        <div class="sexy-box success" role="status">
          <CheckCircleIcon />
          <span>{ex.converterStatus()}</span>
        </div>
      </Show>
      <Show when={ex.errorMessage()}>
        <div class={`error ${styles.summary}`} role="alert">
          {ex.errorMessage()}
        </div>
      </Show>
    </div>
  );
}
