import { beforeEach, describe, expect, it, vi } from "vitest";
import { batchItemName, batchText, mergeBlock, perFileOutputPath, runBatch, stemOf, withAddedPaths, type BatchFileItem } from "../../src/lib/batch";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("batch naming", () => {
  it.each([
    ["/in/scan", 0, "/out/scan.txt"],
    ["/in/a.b.png", 0, "/out/a.b.txt"],
    ["/in/.hidden", 0, "/out/.hidden.txt"],
    ["dir/", 3, "/out/file_3.txt"],
    ["C:\\pics\\shot.jpg", 0, "/out/shot.txt"],
    ["/in/a.png", 0, "/out/a.txt"],
    ["/in/a.jpg", 1, "/out/a.txt"],
  ])("%s (item %i) writes %s", (path, index, expected) => {
    expect(perFileOutputPath("/out", batchItemName(path, index))).toBe(expected);
  });

  it("uses the folder as typed, so a trailing slash gives a double slash", () => {
    expect(perFileOutputPath("/out/", "scan.png")).toBe("/out//scan.txt");
  });

  it.each([
    ["scan", "scan"],
    ["a.b.png", "a.b"],
    [".hidden", ".hidden"],
    ["x.", "x"],
  ])("stem of %s is %s", (name, stem) => {
    expect(stemOf(name)).toBe(stem);
  });
});

describe("batch text", () => {
  it.each([
    ["plain [UNK]text", "plain  text"],
    ["[]", ""],
    ['[{"text":"one","confidence":0.9},{"text":"two","confidence":0.8}]', "one\ntwo"],
    ["[not json", "[not json"],
    ["[1, 2]", "[1, 2]"],
    ["(No text detected in image)", "(No text detected in image)"],
  ])("%j is written as %j", (answer, written) => {
    expect(batchText(answer)).toBe(written);
  });

  it("builds a merged block as line feed, marker, text and line feed", () => {
    expect(mergeBlock("a.png", "hello")).toBe("\n--- File: a.png ---\nhello\n");
  });

  it("adds new paths once, in the dialog's order", () => {
    const list: BatchFileItem[] = [{ path: "/a", status: "success" }];
    expect(withAddedPaths(list, ["/b", "/a", "/c", "/b"]).map((i) => i.path)).toEqual(["/a", "/b", "/c"]);
  });
});

describe("batch run", () => {
  /** Runs three inputs, the ones named in `failing` refusing, and records what happened. */
  async function run(opts: { merge: boolean; failing: string[]; writeFails?: boolean }) {
    const writes: [string, string][] = [];
    const statuses: string[][] = [[], [], []];
    const progress: number[] = [];
    const mergedFailures: unknown[] = [];
    const snapshot: BatchFileItem[] = ["/in/a.png", "/in/b.png", "/in/c.png"].map((path) => ({ path, status: "pending" }));
    await runBatch(
      snapshot,
      { outputDir: "/out", merge: opts.merge, mergedName: "all.txt" },
      {
        ocr: async (p) => {
          if (opts.failing.includes(p)) throw "Unsupported image format";
          return `text of ${p}`;
        },
        write: async (p, c) => {
          if (opts.writeFails) throw "No such file or directory (os error 2)";
          writes.push([p, c]);
        },
        onItem: (i, item) => statuses[i].push(item.status + (item.error ? `:${item.error}` : "")),
        onProgress: (n) => progress.push(n),
        onMergedWriteFailed: (e) => mergedFailures.push(e),
      },
    );
    return { writes, statuses, progress, mergedFailures };
  }

  it("writes one file per success and marks only the failing item", async () => {
    const r = await run({ merge: false, failing: ["/in/b.png"] });
    expect(r.writes).toEqual([
      ["/out/a.txt", "text of /in/a.png"],
      ["/out/c.txt", "text of /in/c.png"],
    ]);
    expect(r.statuses).toEqual([["processing", "success"], ["processing", "error:Unsupported image format"], ["processing", "success"]]);
    expect(r.progress).toEqual([1, 2, 3]);
  });

  it("merges the blocks of the successes in list order when the middle item fails", async () => {
    const r = await run({ merge: true, failing: ["/in/b.png"] });
    expect(r.writes).toEqual([["/out/all.txt", "\n--- File: a.png ---\ntext of /in/a.png\n\n--- File: c.png ---\ntext of /in/c.png\n"]]);
  });

  it("writes nothing when every item fails, in either mode", async () => {
    for (const merge of [false, true]) {
      const r = await run({ merge, failing: ["/in/a.png", "/in/b.png", "/in/c.png"] });
      expect(r.writes).toEqual([]);
      expect(r.mergedFailures).toEqual([]);
    }
  });

  it("reports a failed merged write, with every item still a success", async () => {
    const r = await run({ merge: true, failing: [], writeFails: true });
    expect(r.mergedFailures).toEqual(["No such file or directory (os error 2)"]);
    expect(r.statuses.map((s) => s.at(-1))).toEqual(["success", "success", "success"]);
  });

  it("marks every item as failed when the per-file writes fail", async () => {
    const r = await run({ merge: false, failing: [], writeFails: true });
    expect(r.statuses.map((s) => s.at(-1))).toEqual(Array(3).fill("error:No such file or directory (os error 2)"));
  });
});
