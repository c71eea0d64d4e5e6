// The engine list and the page-wide engine choice, with the cloud settings that go with the
// cloud engine: provider list, default provider, base address, time-out and the key flag.

import { createEffect, createMemo, createSignal } from "solid-js";
import { errorText, invoke } from "../bridge";
import { showToast } from "../components/Toast";
import { CLOUD_BASE_URL, DEFAULT_SAAS_TIMEOUT_MS } from "../config";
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
} from "../lib/engines";

const builtinProviders = () => BUILTIN_PROVIDERS.map((p) => ({ ...p }));

export function createEnginesStore(userAgent: string) {
  const [ocrOptions, setOcrOptions] = createSignal<OcrOption[]>(ENGINE_OPTIONS.map((o) => ({ ...o })));
  const [ocrEngineId, setOcrEngineId] = createSignal<EngineId>(pickDefaultEngine(userAgent));
  const [saasEnabled, setSaasEnabled] = createSignal(false);
  const [saasBaseUrl, setSaasBaseUrl] = createSignal(CLOUD_BASE_URL);
  const [saasProviders, setSaasProviders] = createSignal<ProviderOption[]>(builtinProviders());
  const [saasDefaultProvider, setSaasDefaultProvider] = createSignal<string>(DEFAULT_PROVIDER_ID);
  const [saasRequestTimeoutMs, setSaasRequestTimeoutMs] = createSignal(DEFAULT_SAAS_TIMEOUT_MS);
  const [hasSaasApiKey, setHasSaasApiKey] = createSignal(false);
  const [saasApiKeyInput, setSaasApiKeyInput] = createSignal("");
  const [showDeleteKeyConfirm, setShowDeleteKeyConfirm] = createSignal(false);

  // A stored provider that the service listed before stays offered, under its id, until a fetch
  // of the list answers without it.
  const providerOptions = createMemo(() => {
    const list = saasProviders();
    const id = saasDefaultProvider();
    return !id || list.some((p) => p.value === id) ? list : [...list, { value: id, label: id, isAsync: false }];
  });
  const selectedProvider = createMemo(() => providerOptions().find((p) => p.value === saasDefaultProvider()) ?? null);
  const offeredOptions = createMemo(() => offeredEngines(ocrOptions(), saasEnabled()));
  const ocrEngine = createMemo(() => ocrOptions().find((o) => o.value === ocrEngineId()) ?? null);

  // The cloud option's caption follows the provider; the selection stays inside the list.
  createEffect(() => {
    const label = saasLabel(selectedProvider() ?? { value: saasDefaultProvider() });
    setOcrOptions((list) => withSaasLabel(list, label));
  });
  createEffect(() => {
    const list = ocrOptions();
    if (!list.some((o) => o.value === ocrEngineId())) setOcrEngineId(firstAvailableEngine(list));
  });

  /** The cloud options of a request on `engine`, or null for every other engine. */
  function saasOptionsFor(engine: EngineId) {
    return engine === "saas" ? { baseUrl: saasBaseUrl(), providerId: saasDefaultProvider(), timeoutMs: saasRequestTimeoutMs() } : null;
  }

  /**
   * Offers or withdraws the operating system's engine. `storedEngine` is the engine stored
   * before this start, if any: a stored native choice falls back to paddleocr without it.
   */
  async function checkNative(storedEngine: EngineId | undefined): Promise<void> {
    const available = await invoke<boolean>("is_native_ocr_available");
    if (!available) {
      setOcrOptions((l) => withoutEngine(l, "native"));
      if (storedEngine === "native") setOcrEngineId("paddleocr");
    } else {
      setOcrOptions((l) => withEngine(l, "native"));
      if (storedEngine === "native" || storedEngine === undefined) setOcrEngineId("native");
    }
  }

  /** On mobile only the operating system's engine is offered. */
  function useMobileEngines() {
    setOcrOptions(ENGINE_OPTIONS.filter((o) => o.value === "native").map((o) => ({ ...o })));
    setOcrEngineId("native");
  }

  async function refreshProviders(): Promise<void> {
    if (!saasBaseUrl() || !hasSaasApiKey()) {
      setSaasProviders(builtinProviders());
      if (!hasSaasApiKey()) {
        showToast({ title: "API key required", description: "Save an API key to fetch the provider list", variant: "error" });
      }
      return;
    }
    try {
      const listed = await invoke<{ id: string; name?: string; isAsync?: boolean }[]>("saas_list_providers", {
        args: { baseUrl: saasBaseUrl(), timeoutMs: saasRequestTimeoutMs() },
      });
      const fetched = (Array.isArray(listed) ? listed : []).filter((p) => p && typeof p.id === "string").map(providerFromService);
      setSaasProviders(fetched.length ? fetched : builtinProviders());
      if (!fetched.some((p) => p.value === saasDefaultProvider())) {
        setSaasDefaultProvider(fetched.length ? fetched[0].value : DEFAULT_PROVIDER_ID);
      }
      showToast({ title: "Fetched providers", description: String(fetched.length), variant: "success" });
    } catch (err) {
      showToast({ title: "Provider list failed", description: errorText(err), variant: "error" });
      setSaasProviders(builtinProviders());
    }
  }

  /** Saves the typed key in the secret store; a key of blanks does nothing. */
  async function saveApiKey(): Promise<void> {
    const key = saasApiKeyInput().trim();
    if (!key) return;
    try {
      await invoke("set_saas_api_key", { key });
      setSaasApiKeyInput("");
      setHasSaasApiKey(true);
      showToast({ title: "API key saved", description: "Stored in OS keychain", variant: "success" });
    } catch (err) {
      showToast({ title: "Save key failed", description: errorText(err), variant: "error" });
    }
  }

  async function deleteApiKey(): Promise<void> {
    try {
      await invoke("clear_saas_api_key");
      setHasSaasApiKey(false);
      showToast({ title: "API key removed", description: "Cleared from OS keychain", variant: "success" });
    } catch (err) {
      showToast({ title: "Delete key failed", description: errorText(err), variant: "error" });
    }
  }

  return {
    ocrOptions,
    setOcrOptions,
    offeredOptions,
    ocrEngine,
    ocrEngineId,
    setOcrEngineId,
    saasEnabled,
    setSaasEnabled,
    saasBaseUrl,
    setSaasBaseUrl,
    saasProviders,
    providerOptions,
    saasDefaultProvider,
    setSaasDefaultProvider,
    selectedProvider,
    saasRequestTimeoutMs,
    setSaasRequestTimeoutMs,
    hasSaasApiKey,
    setHasSaasApiKey,
    saasOptionsFor,
    checkNative,
    useMobileEngines,
    refreshProviders,
    saasApiKeyInput,
    setSaasApiKeyInput,
    showDeleteKeyConfirm,
    setShowDeleteKeyConfirm,
    saveApiKey,
    deleteApiKey,
  };
}

export type EnginesStore = ReturnType<typeof createEnginesStore>;
