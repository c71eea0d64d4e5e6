// The tab bar: which tabs are shown, which one is active, the slide direction between them,
// the pinned comparison table's switch and the mobile navigation.

import { createEffect, createSignal, on, onCleanup } from "solid-js";
import { fallbackTab, initialTabs, slideDirectionFor, type TabId, type TabOption } from "../lib/tabs";

/** How long the Settings tab has to be shown before the comparison table pins its edges. */
const STICKY_DELAY_MS = 360;

export function createTabsStore() {
  const [tabs, setTabs] = createSignal<TabOption[]>(initialTabs());
  const [activeTab, setActiveTab] = createSignal<TabId>("extractor");
  const [slideDirection, setSlideDirection] = createSignal<"left" | "right">("right");
  const [stickyEnabled, setStickyEnabled] = createSignal(false);
  const [mobileNavOpen, setMobileNavOpen] = createSignal(false);

  const changeTab = (tab: TabId) => {
    setSlideDirection(slideDirectionFor(tabs(), activeTab(), tab));
    setActiveTab(tab);
  };

  /** Shows a tab with a given slide direction, whatever the tab order says. */
  const showTab = (tab: TabId, direction: "left" | "right") => {
    setSlideDirection(direction);
    setActiveTab(tab);
  };

  createEffect(() => {
    const list = tabs();
    if (!list.some((t) => t.value === activeTab())) setActiveTab(fallbackTab(list));
  });

  let stickyTimer: ReturnType<typeof setTimeout> | undefined;
  createEffect(
    on(activeTab, (tab) => {
      clearTimeout(stickyTimer);
      setStickyEnabled(false);
      if (tab === "settings") stickyTimer = setTimeout(() => setStickyEnabled(true), STICKY_DELAY_MS);
    }),
  );
  onCleanup(() => clearTimeout(stickyTimer));

  return {
    tabs,
    setTabs,
    activeTab,
    changeTab,
    showTab,
    slideDirection,
    stickyEnabled,
    mobileNavOpen,
    setMobileNavOpen,
  };
}

export type TabsStore = ReturnType<typeof createTabsStore>;
