// What the translation view keeps across tab changes: the languages, the chosen pair and the
// two texts.

import { createSignal } from "solid-js";
import type { LanguageOption } from "../lib/translation";

export function createTranslationStore() {
  const [languages, setLanguages] = createSignal<LanguageOption[]>([]);
  const [installedLanguages, setInstalledLanguages] = createSignal<ReadonlySet<string>>(new Set());
  const [sourceLang, setSourceLang] = createSignal<LanguageOption | null>(null);
  const [targetLang, setTargetLang] = createSignal<LanguageOption | null>(null);
  const [inputText, setInputText] = createSignal("");
  const [outputText, setOutputText] = createSignal("");
  return {
    languages,
    setLanguages,
    installedLanguages,
    setInstalledLanguages,
    sourceLang,
    setSourceLang,
    targetLang,
    setTargetLang,
    inputText,
    setInputText,
    outputText,
    setOutputText,
  };
}

export type TranslationStore = ReturnType<typeof createTranslationStore>;
