import { Button } from "@kobalte/core/button";
import { createSignal, onCleanup, onMount, Show, type JSX } from "solid-js";
import { errorText, invoke, listen } from "../bridge";
import { formatTimestamp } from "../components/format";
import { CheckIcon, CopyIcon, TranslateIcon } from "../components/icons";
import { ProgressBar } from "../components/ProgressBar";
import { SearchableSelect } from "../components/SearchableSelect";
import { Tooltip } from "../components/Tooltip";
import { useClipboardCopy } from "../components/useClipboardCopy";
import {
  defaultPair,
  languageOptions,
  NO_PACKAGES_MESSAGE,
  parseProgress,
  progressVisible,
  translationErrorMessage,
  type LanguageOption,
} from "../lib/translation";
import { useHistory, useToolPaths, useTranslation } from "../store/context";
import type { HistoryRow } from "../store/history";
import styles from "./TranslationView.module.css";

/** Translates text offline through Argos Translate, fetching missing language packages. */
export default function TranslationView(): JSX.Element {
  const tr = useTranslation();
  const tools = useToolPaths();
  const history = useHistory();
  const { copy, isCopied } = useClipboardCopy();
  const [translating, setTranslating] = createSignal(false);
  const [error, setError] = createSignal("");
  const [loading, setLoading] = createSignal(false);
  const [progress, setProgress] = createSignal(0);

  const argosPath = () => (tools.overrides.argosPath.on() ? tools.overrides.argosPath.value() : null);
  const locked = () => translating() || loading();

  async function loadLanguages(): Promise<void> {
    if (!tr.languages().length) setLoading(true);
    try {
      const [available, installed] = await Promise.all([
        invoke<string[]>("get_translation_languages", { argosPath: argosPath() }),
        invoke<string[]>("get_installed_translation_languages", { argosPath: argosPath() }).catch(() => [] as string[]),
      ]);
      const options = languageOptions(available);
      tr.setLanguages(options);
      tr.setInstalledLanguages(new Set(installed));
      const pair = defaultPair(options, tr.sourceLang(), tr.targetLang());
      tr.setSourceLang(pair.source);
      tr.setTargetLang(pair.target);
    } catch (err) {
      console.error("Failed to load languages:", err);
      if (!tr.languages().length) setError(NO_PACKAGES_MESSAGE);
    } finally {
      setLoading(false);
    }
  }

  async function translate(): Promise<void> {
    if (!tr.inputText().trim()) {
      setError("Please enter text to translate");
      return;
    }
    const source = tr.sourceLang();
    const target = tr.targetLang();
    if (!source || !target) return;
    setTranslating(true);
    setError("");
    tr.setOutputText("");
    try {
      const result = await invoke<string>("translate_text", {
        text: tr.inputText(),
        fromLang: source.value,
        toLang: target.value,
        argosPath: argosPath(),
      });
      tr.setOutputText(result);
      void loadLanguages();
    } catch (err) {
      setError(translationErrorMessage(errorText(err)));
    } finally {
      setTranslating(false);
    }
  }

  let unlisten: (() => void) | undefined;
  let closed = false;
  onMount(() => {
    void loadLanguages().then(async () => {
      const stop = await listen<unknown>("download_progress", (payload) => {
        const p = parseProgress(payload);
        if (p !== null) setProgress(p);
      });
      if (closed) stop();
      else unlisten = stop;
    });
  });
  onCleanup(() => {
    closed = true;
    unlisten?.();
  });

  const historyLabel = (row: HistoryRow) => `${formatTimestamp(row.created_at, { timeStyle: "medium" })} - ${row.ocr_result}`;
  const languageSelect = (which: "source" | "target") => {
    const isSource = which === "source";
    const value = () => (isSource ? tr.sourceLang() : tr.targetLang());
    const other = () => (isSource ? tr.targetLang() : tr.sourceLang());
    return (
      <SearchableSelect<LanguageOption>
        label={isSource ? "Source Language" : "Target Language"}
        placeholder={isSource ? "Select Source" : "Select Target"}
        options={tr.languages().filter((l) => l.value !== other()?.value)}
        value={value()}
        onChange={(o) => (isSource ? tr.setSourceLang(o) : tr.setTargetLang(o))}
        optionValue={(o) => o.value}
        optionLabel={(o) => o.label}
        installedSet={tr.installedLanguages()}
        rightLabel={loading() ? "loading languages..." : undefined}
        disabled={locked()}
      />
    );
  };

  return (
    <div class="card-panel tool-view">
      <div>
        <h2 class="section-header-first">Offline Translation</h2>
        <p class="tool-view-subtitle">Translate text securely on your device using Argos Translate</p>
      </div>

      <Show when={history.history().length}>
        <SearchableSelect<HistoryRow>
          label="Load from History"
          placeholder="Select text from history..."
          options={history.history()}
          value={null}
          onChange={(row) => tr.setInputText(row.ocr_result)}
          optionValue={(row) => String(row.id)}
          optionLabel={historyLabel}
        />
      </Show>

      <div class={styles.pair}>
        <div class={styles.field}>{languageSelect("source")}</div>
        <div class={styles.field}>{languageSelect("target")}</div>
      </div>

      <div class={styles.pair}>
        <label class={styles.field}>
          <span class={styles.caption}>Input Text</span>
          <textarea
            class={styles.text}
            placeholder="Enter text to translate..."
            disabled={translating()}
            value={tr.inputText()}
            onInput={(e) => tr.setInputText(e.currentTarget.value)}
          />
        </label>
        <div class={styles.field}>
          <span class={styles.caption}>
            <span>Result</span>
            <Show when={tr.outputText()}>
              <Tooltip content="Copy result">
                <Button class="icon-button" aria-label="Copy result" onClick={() => void copy(tr.outputText())}>
                  <Show when={isCopied()} fallback={<CopyIcon />}>
                    <CheckIcon />
                  </Show>
                </Button>
              </Tooltip>
            </Show>
          </span>
          <textarea
            class={styles.text}
            aria-label="Result"
            readOnly
            placeholder="Translation will appear here..."
            value={tr.outputText()}
          />
        </div>
      </div>

      <Button
        class={`button ${styles.translate}`}
        disabled={!tr.inputText() || !tr.sourceLang() || !tr.targetLang() || translating()}
        onClick={() => void translate()}
      >
        <TranslateIcon />
        <span>{translating() ? "Translating..." : "Translate"}</span>
      </Button>

      <Show when={progressVisible(progress())}>
        <div role="status" aria-label="Download progress">
          <ProgressBar value={progress()} label="Downloading Language Model..." />
        </div>
      </Show>

      <Show when={error()}>
        <div class="error" role="alert">
          {error()}
        </div>
      </Show>

      <Show when={!tr.languages().length && !loading()}>
        <p class={styles.note}>No language packages detected. Please install them using the Argos Translate CLI or GUI.</p>
      </Show>
    </div>
  );
}
