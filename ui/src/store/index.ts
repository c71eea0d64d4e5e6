// The page's stores, made once by the application root and wired to one another.

import { createEffect, on } from "solid-js";
import { createConverterStore } from "./converter";
import { createEnginesStore } from "./engines";
import { createExtractorStore } from "./extractor";
import { createHistoryStore } from "./history";
import { SettingsStore } from "./settingsStore";
import { createStartupStore } from "./startup";
import { createTabsStore } from "./tabs";
import { createToolPathsStore } from "./toolPaths";
import { createTranslationStore } from "./translation";

export function createAppStores() {
  const settings = SettingsStore.getInstance();
  const userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent;
  const tabs = createTabsStore();
  const engines = createEnginesStore(userAgent);
  const tools = createToolPathsStore(engines, tabs);
  const history = createHistoryStore(settings);
  const extractor = createExtractorStore({ tabs, engines, tools, history });
  const converter = createConverterStore({ extractor, tools });
  const translation = createTranslationStore();
  const startup = createStartupStore({ store: settings, engines, tools, history, extractor, userAgent });

  // The History and Translation tabs show the history: it is read again each time one opens.
  createEffect(
    on(tabs.activeTab, (tab) => {
      if (tab === "history" || tab === "translation") void history.loadHistory();
    }),
  );

  return { settings, tabs, engines, tools, history, extractor, converter, translation, startup };
}

export type AppStores = ReturnType<typeof createAppStores>;
