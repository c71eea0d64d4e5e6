// The open flags of the guide and integration dialogs and the licence notices they show.

import { createSignal } from "solid-js";
import { errorText, invoke } from "../bridge";
import { showToast } from "../components/Toast";

export function createDialogsStore() {
  const [showTesseractGuide, setShowTesseractGuide] = createSignal(false);
  const [showPandocGuide, setShowPandocGuide] = createSignal(false);
  const [showArgosGuide, setShowArgosGuide] = createSignal(false);
  const [showLicenses, setShowLicenses] = createSignal(false);
  const [showDesktopIntegration, setShowDesktopIntegration] = createSignal(false);
  const [licensesContent, setLicensesContent] = createSignal("");

  /** Loads the licence notices and opens their viewer. */
  async function openLicenses(): Promise<void> {
    try {
      setLicensesContent(await invoke<string>("get_licenses_content"));
      setShowLicenses(true);
    } catch (err) {
      console.warn("Failed to load licenses:", errorText(err));
      showToast({ title: "Error", description: "Failed to load licenses file" });
    }
  }

  return {
    showTesseractGuide,
    setShowTesseractGuide,
    showPandocGuide,
    setShowPandocGuide,
    showArgosGuide,
    setShowArgosGuide,
    showLicenses,
    setShowLicenses,
    showDesktopIntegration,
    setShowDesktopIntegration,
    licensesContent,
    openLicenses,
  };
}

export type DialogsStore = ReturnType<typeof createDialogsStore>;
