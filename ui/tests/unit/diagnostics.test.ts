import { describe, expect, it } from "vitest";
import { toolCard, type ToolKind, type ToolRecord } from "../../src/lib/diagnostics";

describe("diagnostics cards", () => {
  it.each<[ToolKind, ToolRecord | null, Record<string, unknown>]>([
    ["tesseract", null, { name: "Tesseract", badge: "Not found", badgeClass: "status-error", warnings: [] }],
    [
      "tesseract",
      { path: "/usr/bin/tesseract", version: "5.3.0", majorVersion: 5, warnings: [] },
      { badge: "Ready", badgeClass: "status-success", version: "5.3.0", path: "/usr/bin/tesseract", facts: "Major 5" },
    ],
    [
      "pandoc",
      { path: "/usr/bin/pandoc", version: "3.1", majorVersion: 3, outputFormats: Array(52).fill("f") },
      { badge: "Ready", facts: "Major 3 | 52 output formats" },
    ],
    ["pandoc", { path: "/p", version: "2.9", majorVersion: 0, outputFormats: [] }, { facts: undefined }],
    [
      "argos",
      { path: "/ignored", version: "", pythonPath: "/usr/bin/python3", capabilities: ["translate", "list"] },
      { version: "Unknown", path: "/opt/argos", facts: "Python: /usr/bin/python3 | translate, list" },
    ],
    [
      "pandoc",
      { path: "/p", version: "3.1", warnings: ["old pandoc"] },
      { badge: "Warnings", badgeClass: "status-warning", version: "3.1", warnings: ["old pandoc"] },
    ],
  ])("%s %j", (kind, record, expected) => {
    expect(toolCard(kind, record, "/opt/argos")).toMatchObject(expected);
  });
});
