import type { JSX } from "solid-js";

/** The translation view; its content follows the tab's heading. */
export default function TranslationView(): JSX.Element {
  return (
    <div class="translation-view">
      <h2 class="section-header-first">Translation</h2>
    </div>
  );
}
