import type { JSX } from "solid-js";
import { GUIDE_URLS } from "../config";
import { useDialogs } from "../store/context";
import { ArgosGuide } from "./ArgosGuide";
import { DesktopIntegrationDialog } from "./DesktopIntegrationDialog";
import { GuideDialog } from "./GuideDialog";
import { LicensesDialog } from "./LicensesDialog";

/** The five dialogs that the Settings view opens. */
export function AppDialogs(): JSX.Element {
  const d = useDialogs();
  return (
    <>
      <GuideDialog
        open={d.showTesseractGuide()}
        onOpenChange={d.setShowTesseractGuide}
        title="Tesseract Installation Guide"
        text="The Tesseract installation guide will open in your default browser. Follow the instructions for your operating system to install Tesseract OCR. After installation, the path should be detected automatically."
        url={GUIDE_URLS.tesseract}
      />
      <GuideDialog
        open={d.showPandocGuide()}
        onOpenChange={d.setShowPandocGuide}
        title="Pandoc Installation Guide"
        text="The Pandoc installation guide will open in your default browser. Follow the instructions for your operating system to install Pandoc. After installation, the path should be detected automatically."
        url={GUIDE_URLS.pandoc}
      />
      <ArgosGuide open={d.showArgosGuide()} onOpenChange={d.setShowArgosGuide} />
      <LicensesDialog open={d.showLicenses()} onOpenChange={d.setShowLicenses} markdown={d.licensesContent()} />
      <DesktopIntegrationDialog open={d.showDesktopIntegration()} onOpenChange={d.setShowDesktopIntegration} />
    </>
  );
}
