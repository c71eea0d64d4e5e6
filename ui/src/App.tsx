import { ErrorBoundary, lazy, Match, onMount, Show, Suspense, Switch, type JSX } from "solid-js";
import { Transition } from "solid-transition-group";
import { createAppStores } from "./store";
import { StoresProvider, useEngines, useStartup, useTabs, useToolPaths } from "./store/context";
import { CloseIcon, MenuIcon } from "./components/icons";
import { SegmentedControl } from "./components/SegmentedControl";
import { ToastRegion } from "./components/Toast";
import type { TabId, TabOption } from "./lib/tabs";
import { AppDialogs } from "./dialogs/AppDialogs";
import type { OcrOption } from "./lib/engines";
import { BatchExtraction } from "./views/batch/BatchExtraction";
import { ConverterView } from "./views/ConverterView";
import { Extractor } from "./views/Extractor";
import { HistoryView } from "./views/history/HistoryView";
import { SettingsView } from "./views/settings/SettingsView";

const TranslationView = lazy(() => import("./translation/TranslationView"));

/** The batch view with the page-wide engine, tool path, output folder and cloud settings. */
function BatchTab(): JSX.Element {
  const engines = useEngines();
  const tools = useToolPaths();
  return (
    <BatchExtraction
      ocrOptions={engines.offeredOptions()}
      ocrEngine={engines.ocrEngine()}
      setOcrEngine={(o: OcrOption) => engines.setOcrEngineId(o.value)}
      tesseractPath={tools.overrides.tesseractPath.value()}
      defaultOutputDir={tools.overrides.batchOutputPath.value()}
      saasConfig={{
        enabled: engines.saasEnabled(),
        baseUrl: engines.saasBaseUrl(),
        defaultProvider: engines.saasDefaultProvider(),
        timeoutMs: engines.saasRequestTimeoutMs(),
      }}
    />
  );
}

function TabView(props: { tab: TabId }): JSX.Element {
  return (
    <Switch>
      <Match when={props.tab === "extractor"}>
        <Extractor />
      </Match>
      <Match when={props.tab === "batch"}>
        <BatchTab />
      </Match>
      <Match when={props.tab === "converter"}>
        <ConverterView />
      </Match>
      <Match when={props.tab === "translation"}>
        <Suspense>
          <TranslationView />
        </Suspense>
      </Match>
      <Match when={props.tab === "settings"}>
        <SettingsView />
      </Match>
      <Match when={props.tab === "history"}>
        <HistoryView />
      </Match>
    </Switch>
  );
}

function MobileNav(): JSX.Element {
  const tabs = useTabs();
  const current = () => tabs.tabs().find((t) => t.value === tabs.activeTab())?.label ?? "";
  const close = () => tabs.setMobileNavOpen(false);
  return (
    <>
      <div class="mobile-nav-header">
        <button type="button" class="mobile-nav-button" aria-label="Open navigation" onClick={() => tabs.setMobileNavOpen(true)}>
          <MenuIcon />
        </button>
        <span class="mobile-nav-current-tab">{current()}</span>
      </div>
      <Show when={tabs.mobileNavOpen()}>
        <button
          type="button"
          class="mobile-nav-overlay"
          aria-label="Close navigation"
          onClick={close}
          onKeyDown={(e) => {
            if (e.key === "Escape" || e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              close();
            }
          }}
        />
        <div class="mobile-nav-modal" role="dialog" aria-label="Navigation">
          <div class="mobile-nav-modal-header">
            <span class="mobile-nav-current-tab">Navigation</span>
            <button type="button" class="icon-button" aria-label="Close" onClick={close}>
              <CloseIcon />
            </button>
          </div>
          <div class="mobile-nav-items">
            {tabs.tabs().map((t) => (
              <button
                type="button"
                class={t.value === tabs.activeTab() ? "mobile-nav-item active" : "mobile-nav-item"}
                onClick={() => {
                  tabs.changeTab(t.value);
                  close();
                }}
              >
                {t.label}
              </button>
            ))}
          </div>
        </div>
      </Show>
    </>
  );
}

export function App(): JSX.Element {
  const stores = createAppStores();
  onMount(() => void stores.startup.start());
  return (
    <StoresProvider stores={stores}>
      <Shell />
    </StoresProvider>
  );
}

function Shell(): JSX.Element {
  const tabs = useTabs();
  const platform = useStartup();
  const activeOption = () => tabs.tabs().find((t) => t.value === tabs.activeTab()) ?? null;

  return (
    <main class="container">
      <h1 class="sr-only">glyphtide</h1>
      <ToastRegion />
      <AppDialogs />
      <nav class="tab-navigation-sticky">
        <Show when={!platform.isMobile()} fallback={<MobileNav />}>
          <SegmentedControl<TabOption>
            options={tabs.tabs()}
            value={activeOption()}
            onChange={(t) => tabs.changeTab(t.value)}
            optionLabel={(t) => t.label}
            optionValue={(t) => t.value}
            ariaLabel="Tabs"
          />
        </Show>
      </nav>
      <div class="tab-content-wrapper">
        <Transition name={`slide-${tabs.slideDirection()}`} mode="inout">
          <Show when={tabs.activeTab()} keyed>
            {(tab) => (
              <div class="tab-content" data-tab={tab}>
                <div class="tab-content-inner">
                  <ErrorBoundary fallback={(err) => <div class="error">{String(err instanceof Error ? err.message : err)}</div>}>
                    <TabView tab={tab} />
                  </ErrorBoundary>
                </div>
              </div>
            )}
          </Show>
        </Transition>
      </div>
    </main>
  );
}
