import { ErrorBoundary, lazy, Match, onMount, Show, Suspense, Switch, type JSX } from "solid-js";
import { Transition } from "solid-transition-group";
import { createAppStores } from "./store";
import { StoresProvider, useStartup, useTabs } from "./store/context";
import { CloseIcon, MenuIcon } from "./components/icons";
import { SegmentedControl } from "./components/SegmentedControl";
import { ToastRegion } from "./components/Toast";
import type { TabId, TabOption } from "./lib/tabs";
import { ConverterView } from "./views/ConverterView";
import { Extractor } from "./views/Extractor";

const TranslationView = lazy(() => import("./translation/TranslationView"));

function Heading(props: { text: string }): JSX.Element {
  return <h2 class="section-header-first">{props.text}</h2>;
}

function TabView(props: { tab: TabId }): JSX.Element {
  return (
    <Switch>
      <Match when={props.tab === "extractor"}>
        <Extractor />
      </Match>
      <Match when={props.tab === "batch"}>
        <Heading text="Batch Extractor" />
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
        <Heading text="Settings" />
      </Match>
      <Match when={props.tab === "history"}>
        <Heading text="History" />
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
