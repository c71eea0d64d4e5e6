// What a tool card of the diagnostics panel shows for a tool's record.

export interface ToolRecord {
  path?: string | null;
  version?: string | null;
  majorVersion?: number | null;
  outputFormats?: string[] | null;
  pythonPath?: string | null;
  capabilities?: string[] | null;
  warnings?: string[] | null;
}

export interface CliDiagnostics {
  tesseract: ToolRecord | null;
  pandoc: ToolRecord | null;
  argos: ToolRecord | null;
  warnings: string[];
}

export type ToolKind = "tesseract" | "pandoc" | "argos";

export interface ToolCard {
  name: string;
  badge: "Not found" | "Warnings" | "Ready";
  badgeClass: "status-error" | "status-warning" | "status-success";
  /** Absent when no record was found. */
  version?: string;
  path?: string;
  facts?: string;
  warnings: string[];
}

const NAMES: Record<ToolKind, string> = { tesseract: "Tesseract", pandoc: "Pandoc", argos: "Argos Translate" };

function list(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

function majorFact(record: ToolRecord): string[] {
  return typeof record.majorVersion === "number" && record.majorVersion !== 0 ? [`Major ${record.majorVersion}`] : [];
}

function factsOf(kind: ToolKind, record: ToolRecord): string[] {
  if (kind === "tesseract") return majorFact(record);
  if (kind === "pandoc") {
    const formats = list(record.outputFormats).length;
    return [...majorFact(record), ...(formats ? [`${formats} output formats`] : [])];
  }
  const caps = list(record.capabilities);
  return [...(record.pythonPath ? [`Python: ${record.pythonPath}`] : []), ...(caps.length ? [caps.join(", ")] : [])];
}

/** The card of one tool; `argosPath` is the path shown for Argos Translate. */
export function toolCard(kind: ToolKind, record: ToolRecord | null | undefined, argosPath: string): ToolCard {
  const name = NAMES[kind];
  if (!record) return { name, badge: "Not found", badgeClass: "status-error", warnings: [] };
  const warnings = list(record.warnings);
  const facts = factsOf(kind, record);
  return {
    name,
    badge: warnings.length ? "Warnings" : "Ready",
    badgeClass: warnings.length ? "status-warning" : "status-success",
    version: record.version ? record.version : "Unknown",
    path: kind === "argos" ? argosPath : (record.path ?? ""),
    facts: facts.length ? facts.join(" | ") : undefined,
    warnings,
  };
}
