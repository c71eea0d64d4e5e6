import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ENGINE_OPTIONS } from "../../src/lib/engines";
import { ToastRegion } from "../../src/components/Toast";
import { BatchExtraction } from "../../src/views/batch/BatchExtraction";
import { deferred, flush, installFakeIpc } from "../unit/fakeIpc";

const SAAS = { enabled: false, baseUrl: "", defaultProvider: "mistral-ocr", timeoutMs: 1000 };

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(cleanup);

function mount(handler: (cmd: string, args: Record<string, unknown>) => unknown) {
  const ipc = installFakeIpc(handler);
  const [shown, setShown] = createSignal(true);
  const tesseract = ENGINE_OPTIONS.find((o) => o.value === "tesseract")!;
  render(() => (
    <>
      <ToastRegion />
      <Show when={shown()}>
        <BatchExtraction
          ocrOptions={ENGINE_OPTIONS}
          ocrEngine={tesseract}
          setOcrEngine={() => undefined}
          tesseractPath="/usr/bin/tesseract"
          defaultOutputDir="/out"
          saasConfig={SAAS}
        />
      </Show>
    </>
  ));
  return { ipc, hide: () => setShown(false) };
}

const startButton = () => screen.getByRole("button", { name: /Start Batch|Processing/ }) as HTMLButtonElement;

async function addFiles() {
  fireEvent.click(screen.getByRole("button", { name: "Add Files" }));
  await flush();
}

describe("batch view", () => {
  it("keeps Start disabled while merging with a blank merged name", async () => {
    mount((cmd) => (cmd === "plugin:dialog|open" ? ["/in/a.png"] : null));
    expect(startButton().disabled).toBe(true);
    await addFiles();
    expect(startButton().disabled).toBe(false);
    fireEvent.click(screen.getByText("Merge all into single file"));
    const name = screen.getByPlaceholderText("batch_result.txt") as HTMLInputElement;
    fireEvent.input(name, { target: { value: "  " } });
    expect(startButton().disabled).toBe(true);
    fireEvent.input(name, { target: { value: "all.txt" } });
    expect(startButton().disabled).toBe(false);
  });

  it("shows a failed write of the merged file to the user", async () => {
    mount((cmd) => {
      if (cmd === "plugin:dialog|open") return ["/in/a.png", "/in/b.png"];
      if (cmd === "ocr_image") return "text";
      if (cmd === "write_text_file") throw "Permission denied (os error 13)";
      return null;
    });
    await addFiles();
    fireEvent.click(screen.getByText("Merge all into single file"));
    fireEvent.click(startButton());
    expect(await screen.findByText("Failed to write merged output")).toBeTruthy();
    expect(screen.getByText("Permission denied (os error 13)")).toBeTruthy();
  });

  it("finishes a run after the view was left, writing every file", async () => {
    const gate = deferred<string>();
    const { ipc, hide } = mount((cmd) => {
      if (cmd === "plugin:dialog|open") return ["/in/a.png", "/in/b.png"];
      if (cmd === "ocr_image") return gate.promise;
      return null;
    });
    await addFiles();
    fireEvent.click(startButton());
    await flush();
    expect(startButton().textContent).toContain("Processing...");
    hide();
    gate.resolve("late text");
    await flush();
    expect(ipc.callsOf("write_text_file")).toEqual([
      { path: "/out/a.txt", content: "late text" },
      { path: "/out/b.txt", content: "late text" },
    ]);
    expect(ipc.callsOf("ocr_image")[0]).toEqual({ path: "/in/a.png", engine: "tesseract", tesseractPath: "/usr/bin/tesseract", saasOptions: null });
  });
});
