// The engine comparison: the five entries as the table shows them, and the rules for their
// order, stars, badge colours and icons.

import { CLOUD_SITE_URL } from "../config";
import type { BadgeVariant } from "../components/Badge";
import type { EngineId } from "./engines";

export interface ComparisonEntry {
  id: EngineId;
  name: string;
  badge: string;
  desc: string;
  capabilities: string[];
  bestUseCase: string;
  accuracy: string;
  accuracyScore: number;
  speed: string;
  /** May hold "<br>" line-break markers; they are split into lines, never parsed as markup. */
  languages: string;
  privacy: string;
  systemLoad: string;
  outputType: string;
  structure: string;
  mathCode: string;
  cost: string;
}

export const COMPARISON_ENTRIES: readonly ComparisonEntry[] = [
  {
    id: "native",
    name: "Native OCR",
    badge: "Recommended",
    desc: "Uses Windows/Mac built-in engine. Fastest.",
    capabilities: ["Plain Text", "Fast"],
    bestUseCase: "Daily screenshots, UI text",
    accuracy: "Very High",
    accuracyScore: 4,
    speed: "Fastest (OS optimized)",
    languages: "System Dependent<br>Win: Matches installed packs.<br>Mac: Fixed list (~20 major)",
    privacy: "Offline / Safe",
    systemLoad: "Low (Optimized)",
    outputType: "Plain Text",
    structure: "None",
    mathCode: "Garbled symbols",
    cost: "Free",
  },
  {
    id: "paddleocr",
    name: "PaddleOCR",
    badge: "Best Accuracy",
    desc: "Heavyweight AI. Best for layout & Asian text.",
    capabilities: ["Plain Text", "Rotated Text", "CJK"],
    bestUseCase: "Complex layouts, rotated text, Asian languages",
    accuracy: "High",
    accuracyScore: 3.5,
    speed: "Slow (Heavy ML)",
    languages: "80+ (Excellent CJK)<br>Best for Chinese, Japanese, Korean.",
    privacy: "Offline / Safe",
    systemLoad: "High (CPU/RAM heavy)",
    outputType: "Plain Text (mostly)",
    structure: "Basic (can detect lines)",
    mathCode: "Hit or Miss",
    cost: "Free",
  },
  {
    id: "tesseract",
    name: "Tesseract",
    badge: "Legacy",
    desc: "Good for scanned documents.",
    capabilities: ["Plain Text"],
    bestUseCase: "Scanned PDFs, high-contrast book pages",
    accuracy: "Medium",
    accuracyScore: 2,
    speed: "Medium",
    languages: "100+ (Widest)<br>Includes ancient scripts.",
    privacy: "Offline / Safe",
    systemLoad: "Medium",
    outputType: "Plain Text",
    structure: "None",
    mathCode: "Garbage",
    cost: "Free",
  },
  {
    id: "zeln",
    name: "zeln",
    badge: "Early Alpha",
    desc: "Basic English OCR.",
    capabilities: ["Plain Text"],
    bestUseCase: "Simple English text only",
    accuracy: "Low/Fair",
    accuracyScore: 1,
    speed: "Fast",
    languages: "English Only<br>Poor support for accents.",
    privacy: "Offline / Safe",
    systemLoad: "Low",
    outputType: "Plain Text",
    structure: "None",
    mathCode: "Garbage",
    cost: "Free",
  },
  {
    id: "saas",
    name: "Cloud AI",
    badge: "Pro",
    desc: "Gemini 3 Pro (expensive but best accuracy) or Mistral OCR (every day balanced for speed and accuracy) (based on provider selection).",
    capabilities: ["Markdown Tables", "LaTeX Math", "Handwriting"],
    bestUseCase: "Formulas, Tables, Handwriting",
    accuracy: "Best",
    accuracyScore: 5,
    speed: "Slowest (Network and heavy models)",
    languages: "Provider-dependent; generally universal",
    privacy: `Online (Uploads to ${CLOUD_SITE_URL})`,
    systemLoad: "None (Runs on Server)",
    outputType: "Markdown, LaTeX, JSON",
    structure: "Preserves Tables & Headers",
    mathCode: "Good LaTeX & Code Blocks",
    cost: "€0.0023-€0.045/image",
  },
];

/** Highest accuracy first; equal scores keep their order. */
export function sortedEntries(entries: readonly ComparisonEntry[]): ComparisonEntry[] {
  return [...entries].sort((a, b) => b.accuracyScore - a.accuracyScore);
}

/** Full stars and whether a half star follows. */
export function starsFor(score: number): { full: number; half: boolean } {
  const full = Math.floor(score);
  return { full, half: score - full >= 0.5 };
}

export function badgeVariant(badge: string): BadgeVariant {
  const t = badge.toLowerCase();
  if (t.includes("recommended") || t.includes("best")) return "success";
  if (t === "early alpha") return "error";
  if (t.includes("legacy")) return "warning";
  return "info";
}

export type ComparisonIcon = "snail" | "hourglass" | "bolt" | "gauge" | "check" | "cross" | "warning";

export function speedIcon(speed: string): ComparisonIcon {
  const t = speed.toLowerCase();
  if (t.includes("slowest")) return "snail";
  if (t.includes("slow")) return "hourglass";
  if (t.includes("fastest") || t.includes("fast")) return "bolt";
  return "gauge";
}

export function privacyIcon(privacy: string): ComparisonIcon {
  return privacy.toLowerCase().includes("offline") ? "check" : "warning";
}

export function structureIcon(structure: string): ComparisonIcon {
  const t = structure.toLowerCase();
  if (t.includes("none")) return "cross";
  if (t.includes("basic")) return "warning";
  return "check";
}

export function mathIcon(mathCode: string): ComparisonIcon {
  const t = mathCode.toLowerCase();
  if (t.includes("garbled") || t.includes("garbage")) return "cross";
  if (t.includes("hit or miss")) return "warning";
  return "check";
}

/** The lines of a text with "<br>" markers. */
export function brLines(text: string): string[] {
  return text.split("<br>");
}

/** The engines of the table that the offered list lacks: their rows cannot be chosen. */
export function disabledEngineIds(offered: readonly { value: EngineId }[]): EngineId[] {
  const ids: EngineId[] = ["zeln", "tesseract", "paddleocr", "native", "saas"];
  return ids.filter((id) => !offered.some((o) => o.value === id));
}
