// The translation view's language choices, its download progress and its error texts.

export interface LanguageOption {
  value: string;
  label: string;
}

export function languageOptions(codes: readonly string[]): LanguageOption[] {
  return codes.map((c) => ({ value: c, label: c.toUpperCase() }));
}

/**
 * The source and target chosen when nothing is: English and Spanish when offered, else the
 * first and the second language; nothing with fewer than two languages.
 */
export function defaultPair(
  languages: readonly LanguageOption[],
  source: LanguageOption | null,
  target: LanguageOption | null,
): { source: LanguageOption | null; target: LanguageOption | null } {
  if (languages.length < 2) return { source, target };
  return {
    source: source ?? languages.find((l) => l.value === "en") ?? languages[0],
    target: target ?? languages.find((l) => l.value === "es") ?? languages[1],
  };
}

const DECIMAL = /^\s*[-+]?(\d+(\.\d*)?|\.\d+)\s*$/;

/** A progress payload as a number; null for anything that is not a decimal number. */
export function parseProgress(payload: unknown): number | null {
  if (typeof payload === "number") return Number.isFinite(payload) ? payload : null;
  if (typeof payload !== "string" || !DECIMAL.test(payload)) return null;
  return Number.parseFloat(payload);
}

/** The progress block shows only while a download is under way. */
export function progressVisible(progress: number): boolean {
  return progress > 0 && progress < 100;
}

export const DOWNLOADING_MESSAGE =
  "Downloading language package... This may take a while (100-800MB). Please wait and try again.";

export function translationErrorMessage(error: string): string {
  if (error.includes("Installing") || error.includes("download")) return DOWNLOADING_MESSAGE;
  return `Translation failed: ${error}`;
}

export const NO_PACKAGES_MESSAGE =
  "No translation packages found. Please install them using 'argospm install' or check your installation.";
