// The converter's format choices, its button text and the summary of a run.

import { fileNameOf } from "./ocrText";

export interface FormatOption {
  value: string;
  label: string;
}

/** Offered while Pandoc's own output list is empty. */
export const BUILTIN_FORMATS: readonly FormatOption[] = [
  { value: "html", label: "HTML" },
  { value: "docx", label: "Word (DOCX)" },
  { value: "pdf", label: "PDF" },
  { value: "markdown", label: "Markdown" },
];

/**
 * File extensions of the documents Pandoc reads in each input format. A format that is not
 * listed here is taken as its own extension (docx, epub, odt, rtf, ...).
 */
const INPUT_EXTENSIONS: Readonly<Record<string, readonly string[]>> = {
  markdown: ["md", "markdown", "txt"],
  markdown_strict: ["md", "markdown", "txt"],
  markdown_phpextra: ["md", "markdown", "txt"],
  markdown_mmd: ["md", "markdown", "txt"],
  markdown_github: ["md", "markdown"],
  commonmark: ["md", "markdown"],
  commonmark_x: ["md", "markdown"],
  gfm: ["md", "markdown"],
  latex: ["tex", "latex", "ltx"],
  html: ["html", "htm", "xhtml"],
  docbook: ["xml", "dbk"],
  jats: ["xml"],
  bits: ["xml"],
  endnotexml: ["xml"],
  biblatex: ["bib"],
  bibtex: ["bib"],
  csljson: ["json"],
  mediawiki: ["wiki", "mediawiki"],
  dokuwiki: ["txt", "wiki"],
  tikiwiki: ["wiki"],
  twiki: ["wiki"],
  vimwiki: ["wiki"],
  djot: ["dj", "djot"],
  typst: ["typ"],
  native: ["native", "hs"],
  // read by Pandoc, but with no extension of their own
  haddock: [],
  jira: [],
};

/** The extensions of the "Documents" filter: those of Pandoc's input formats, each once. */
export function documentExtensions(inputFormats: readonly string[]): string[] {
  return [...new Set(inputFormats.flatMap((f) => INPUT_EXTENSIONS[f] ?? [f]))];
}

/** The filters of the document dialog: the documents Pandoc reads, then every file. */
export function documentFilters(inputFormats: readonly string[]): { name: string; extensions: string[] }[] {
  return [
    { name: "Documents", extensions: documentExtensions(inputFormats) },
    { name: "All files", extensions: ["*"] },
  ];
}

/** Pandoc's formats with their names in upper case, or the built-in list when it has none. */
export function formatOptions(pandocFormats: readonly string[]): FormatOption[] {
  if (!pandocFormats.length) return BUILTIN_FORMATS.map((f) => ({ ...f }));
  return pandocFormats.map((f) => ({ value: f, label: f.toUpperCase() }));
}

/** The choice shown for a format name: its entry in the offered list, else a built-in one. */
export function formatChoice(value: string, offered: readonly FormatOption[]): FormatOption {
  return (
    offered.find((f) => f.value === value) ??
    BUILTIN_FORMATS.find((f) => f.value === value) ?? { value, label: value.toUpperCase() }
  );
}

/** The paths of `added` appended to `existing`, each path kept once at its first place. */
export function appendPaths(existing: readonly string[], added: readonly string[]): string[] {
  return [...new Set([...existing, ...added])];
}

/** The dialog's answer as a list of paths: null is a cancel. */
export function chosenPaths(answer: unknown): string[] {
  if (answer === null || answer === undefined) return [];
  const list = Array.isArray(answer) ? answer : [answer];
  return list.filter((p): p is string => typeof p === "string" && p !== "");
}

export function convertButtonLabel(count: number, converting: boolean, current: number, total: number): string {
  if (converting) return `Converting... (${current}/${total})`;
  return count === 1 ? "Convert Document" : `Convert ${count} Documents`;
}

export interface ConversionFailure {
  path: string;
  error: string;
}

/** The end of a run: an error summary when a document failed, else the status line. */
export function conversionSummary(
  total: number,
  successes: number,
  failures: readonly ConversionFailure[],
): { errorMessage: string; status: string } {
  if (failures.length) {
    const lines = failures.map((f) => `${fileNameOf(f.path)}: ${f.error}`);
    return { errorMessage: `Converted ${successes}/${total}. Errors:\n${lines.join("\n")}`, status: "" };
  }
  return { errorMessage: "", status: `Successfully converted ${successes} documents.` };
}
