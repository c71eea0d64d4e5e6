import { Button } from "@kobalte/core/button";
import { For, Show, type JSX } from "solid-js";
import { Checkbox } from "../components/Checkbox";
import { CheckIcon, CloseIcon, CopyIcon, DocumentIcon } from "../components/icons";
import { ProgressBar } from "../components/ProgressBar";
import { Tooltip } from "../components/Tooltip";
import { TwoPartLabel } from "../components/TwoPartLabel";
import type { OcrOption } from "../lib/engines";
import { copyAllText, fileNameOf, formatConfidence, isPdfPath, type PaddleOutputItem } from "../lib/ocrText";
import { SearchableSelect } from "../components/SearchableSelect";
import { useClipboardCopy } from "../components/useClipboardCopy";
import { useEngines, useExtractor, useStartup, useToolPaths } from "../store/context";

function ResultCard(props: { item: PaddleOutputItem }): JSX.Element {
  const { copy, isCopied } = useClipboardCopy();
  return (
    <div class="result-card">
      <div class="card-header">
        <span class="confidence">Confidence: {formatConfidence(props.item.confidence)}%</span>
        <Tooltip content="Copy text">
          <Button class="icon-button" aria-label="Copy text" onClick={() => void copy(props.item.text)}>
            <Show when={isCopied()} fallback={<CopyIcon />}>
              <CheckIcon />
            </Show>
          </Button>
        </Tooltip>
      </div>
      <div class="card-text">{props.item.text}</div>
    </div>
  );
}

export function Extractor(): JSX.Element {
  const ex = useExtractor();
  const engines = useEngines();
  const tools = useToolPaths();
  const platform = useStartup();
  const { copy, isCopied } = useClipboardCopy();
  let photoInput: HTMLInputElement | undefined;
  const extractDisabled = () => !ex.selectedImage() || ex.isProcessing();
  const selectedOption = () => engines.offeredOptions().find((o) => o.value === engines.ocrEngineId()) ?? null;
  const fileName = () => fileNameOf(ex.selectedImage());

  const onDropzoneKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      void ex.selectImage();
    }
  };

  const ExtractButton = () => (
    <Button class="button" disabled={extractDisabled()} onClick={() => void ex.performOCR()}>
      {ex.isProcessing() ? "Processing..." : "Extract Text"}
    </Button>
  );

  return (
    <div class="split-layout">
      <div class="left-panel">
        <div class="card-panel">
          <div class="extractor-layout">
            <div class="ocr-controls">
              {/* The button moves under the engine choice when the panel is too narrow for both:
                  the engine's name stays readable at the window's smallest size. */}
              <div class="flex-row-gap-sm" style={{ "align-items": "flex-end", "flex-wrap": "wrap" }}>
                <div style={{ flex: "1 1 16rem", "min-width": 0 }}>
                  <Show when={!platform.isMobile()} fallback={<span>Using Native OCR</span>}>
                    <SearchableSelect<OcrOption>
                      label="OCR Engine"
                      placeholder="Select OCR Engine"
                      options={engines.offeredOptions()}
                      value={selectedOption()}
                      onChange={(o) => engines.setOcrEngineId(o.value)}
                      optionValue={(o) => o.value}
                      optionLabel={(o) => <TwoPartLabel text={o.label} />}
                      optionTextValue={(o) => o.label}
                    />
                  </Show>
                </div>
                <ExtractButton />
              </div>
              <Show when={engines.ocrEngineId() === "zeln"}>
                <Checkbox
                  checked={ex.expectSingleChar}
                  onChange={ex.setExpectSingleChar}
                  label="Expecting single character"
                  description="Enable if you're intentionally extracting a single character"
                />
                <div class="info-box" style={{ "margin-top": 0 }}>
                  zeln is an early preview model and recognizes English (Latin alphabet) only.{" "}
                  <button type="button" class="link-button" onClick={ex.openLearnMore}>
                    Learn more
                  </button>
                </div>
              </Show>
            </div>
            <div class="results-header" style={{ "margin-bottom": 0 }}>
              <h2 class="section-header-first" style={{ margin: 0 }}>
                Select Image
              </h2>
              <Show when={platform.isWindows()}>
                <div class="inline-actions">
                  <Button class="button" onClick={() => void ex.downloadClipboardImage()}>
                    Download image from Clipboard
                  </Button>
                  <Button class="button" onClick={() => void ex.captureFromScreen()}>
                    Capture from Screen
                  </Button>
                </div>
              </Show>
            </div>
            <Show
              when={!platform.isMobile()}
              fallback={
                <div class="ocr-controls">
                  <input
                    ref={photoInput}
                    type="file"
                    accept="image/*"
                    style={{ display: "none" }}
                    onChange={(e) => {
                      const file = e.currentTarget.files?.[0];
                      e.currentTarget.value = "";
                      if (file) void ex.usePickedPhoto(file);
                    }}
                  />
                  <Button class="button" onClick={() => photoInput?.click()}>
                    Open Image (Photo Library)
                  </Button>
                  <Button class="button" onClick={() => void ex.openAnyFile()}>
                    Open File (Files App)
                  </Button>
                </div>
              }
            >
              <div
                class="extractor-dropzone"
                role="button"
                tabIndex={0}
                onClick={() => void ex.selectImage()}
                onKeyDown={onDropzoneKey}
              >
                <Show
                  when={tools.customExplorerActive()}
                  fallback={
                    <>
                      <span>Drop your files here...</span>
                      <span class="button">Choose files!</span>
                    </>
                  }
                >
                  <span>Launch Explorer &amp; Drag File Here</span>
                  <span class="button">Launch Explorer</span>
                </Show>
              </div>
            </Show>
            <Show when={ex.selectedImage() && ex.imagePreview()}>
              <div class="image-preview-container">
                <span class="image-preview-label">Preview</span>
                <div class="image-preview">
                  <Show
                    when={isPdfPath(ex.selectedImage())}
                    fallback={<img src={ex.imagePreview()} alt={fileName() || "Selected Image"} />}
                  >
                    <div class="placeholder-container">
                      <DocumentIcon size="48px" />
                      <span>{fileName()}</span>
                      <span>PDF Document</span>
                    </div>
                  </Show>
                  <div class="image-remove-button-wrapper">
                    <Tooltip content="Remove file">
                      <Button class="image-remove-button" aria-label="Remove file" onClick={ex.removeFile}>
                        <CloseIcon />
                      </Button>
                    </Tooltip>
                  </div>
                </div>
              </div>
            </Show>
            <Show when={ex.errorMessage()}>
              <div class="error" role="alert">
                {ex.errorMessage()}
              </div>
            </Show>
            <Show when={ex.isInitializing()}>
              <ProgressBar value={ex.initProgress()} label="Initializing models..." />
            </Show>
          </div>
        </div>
      </div>
      <div class="right-panel">
        <div class="card-panel">
          <Show
            when={ex.ocrResult()}
            fallback={
              <div class="placeholder-container">
                <span>Output will appear here...</span>
                <ExtractButton />
              </div>
            }
          >
            <div class="results-panel">
              <div class="results-header">
                <h2>Extracted Text:</h2>
                <Button class="copy-button" onClick={() => void copy(copyAllText(ex.ocrResult(), ex.parsedResults()))}>
                  <Show when={isCopied()} fallback={<><CopyIcon /> Copy All</>}>
                    <CheckIcon /> Copied!
                  </Show>
                </Button>
              </div>
              <Show when={ex.parsedResults()} fallback={<pre class="result-text">{ex.ocrResult()}</pre>}>
                {(cards) => (
                  <div class="cards-container">
                    <For each={cards()}>{(item) => <ResultCard item={item} />}</For>
                  </div>
                )}
              </Show>
            </div>
          </Show>
        </div>
      </div>
    </div>
  );
}
