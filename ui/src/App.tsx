import { ErrorBoundary, lazy, Match, onMount, Show, Suspense, Switch, type JSX } from "solid-js";
import { Transition } from "solid-transition-group";
import { createAppState, type AppState } from "./appState";
import { CloseIcon, MenuIcon } from "./components/icons";
import { SegmentedControl } from "./components/SegmentedControl";
import { ToastRegion } from "./components/Toast";
import type { TabId, TabOption } from "./lib/tabs";
import { Extractor } from "./views/Extractor";

const TranslationView = lazy(() => import("./translation/TranslationView"));

function Heading(props: { text: string }): JSX.Element {
  return <h2 class="section-header-first">{props.text}</h2>;
}

function TabView(props: { app: AppState; tab: TabId }): JSX.Element {
  return (
    <Switch>
      <Match when={props.tab === "extractor"}>
        <Extractor app={props.app} />
      </Match>
      <Match when={props.tab === "batch"}>
        <Heading text="Batch Extractor" />
      </Match>
      <Match when={props.tab === "converter"}>
        <Heading text="Converter" />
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

function MobileNav(props: { app: AppState }): JSX.Element {
  const app = props.app;
  const current = () => app.tabs().find((t) => t.value === app.activeTab())?.label ?? "";
  const close = () => app.setMobileNavOpen(false);
  return (
    <>
      <div class="mobile-nav-header">
        <button type="button" class="mobile-nav-button" aria-label="Open navigation" onClick={() => app.setMobileNavOpen(true)}>
          <MenuIcon />
        </button>
        <span class="mobile-nav-current-tab">{current()}</span>
      </div>
      <Show when={app.mobileNavOpen()}>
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
            {app.tabs().map((t) => (
              <button
                type="button"
                class={t.value === app.activeTab() ? "mobile-nav-item active" : "mobile-nav-item"}
                onClick={() => {
                  app.changeTab(t.value);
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
  const app = createAppState();
  onMount(() => void app.start());
  const activeOption = () => app.tabs().find((t) => t.value === app.activeTab()) ?? null;

  return (
    <main class="container">
      <h1 class="sr-only">glyphtide</h1>
      <ToastRegion />
      <nav class="tab-navigation-sticky">
        <Show when={!app.isMobile()} fallback={<MobileNav app={app} />}>
          <SegmentedControl<TabOption>
            options={app.tabs()}
            value={activeOption()}
            onChange={(t) => app.changeTab(t.value)}
            optionLabel={(t) => t.label}
            optionValue={(t) => t.value}
            ariaLabel="Tabs"
          />
        </Show>
      </nav>
      <div class="tab-content-wrapper">
        <Transition name={`slide-${app.slideDirection()}`} mode="inout">
          <Show when={app.activeTab()} keyed>
            {(tab) => (
              <div class="tab-content" data-tab={tab}>
                <div class="tab-content-inner">
                  <ErrorBoundary fallback={(err) => <div class="error">{String(err instanceof Error ? err.message : err)}</div>}>
                    <TabView app={app} tab={tab} />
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
