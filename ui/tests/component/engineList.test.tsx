import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStores, type AppStores } from "../../src/store";
import { StoresProvider } from "../../src/store/context";
import { SettingsStore } from "../../src/store/settingsStore";
import { Extractor } from "../../src/views/Extractor";
import { deferred, flush, installFakeIpc, type Deferred } from "../unit/fakeIpc";

afterEach(cleanup);
beforeEach(() => {
  SettingsStore.resetForTests();
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const NO_TOOLS = { tesseract: null, pandoc: null, argos: null, explorer: null };

/**
 * The extractor on a start-up whose engine probes (the tool paths, the native engine) wait
 * until the test lets them answer; settings live in local storage.
 */
async function startHeld() {
  localStorage.setItem("vzk_setting:saasEnabled", "true");
  const held: Deferred[] = [];
  const hold = (value: unknown) => {
    const d = deferred();
    held.push(d);
    return d.promise.then(() => value);
  };
  installFakeIpc((cmd) => {
    switch (cmd) {
      case "plugin:sql|load":
        throw "unable to open database file";
      case "plugin:path|resolve_directory":
      case "plugin:path|join":
        return "/data";
      case "initialize_ocr":
        return new Promise(() => undefined);
      case "get_default_paths":
        return hold(NO_TOOLS);
      case "is_native_ocr_available":
        return hold(false);
      case "has_saas_api_key":
      case "get_downloads_path":
        return null;
      case "get_default_explorer_command":
        return "xdg-open";
      case "get_pandoc_formats":
      case "get_pandoc_input_formats":
        return [];
      case "get_cli_diagnostics":
        return { pandoc: null, argos: null, tesseract: null, warnings: [] };
    }
    throw `unexpected ${cmd}`;
  });
  let stores!: AppStores;
  render(() => {
    stores = createAppStores();
    return (
      <StoresProvider stores={stores}>
        <Extractor />
      </StoresProvider>
    );
  });
  const started = stores.startup.start();
  await waitFor(() => expect(held).toHaveLength(4));
  const land = async () => {
    for (const d of held) {
      d.resolve(undefined);
      await flush(3);
    }
    await started;
  };
  return { stores, land };
}

const trigger = () => document.querySelector("button[aria-label='OCR Engine']") as HTMLElement;
const option = (key: string) => document.querySelector(`[role=option][data-key=${key}]`) as HTMLElement | null;
const keys = () => screen.getAllByRole("option").map((o) => o.getAttribute("data-key"));

describe("the engine list while the start-up probes answer", () => {
  it("stays open, keeps its option elements and the one under the pointer, which a click then chooses", async () => {
    const { stores, land } = await startHeld();
    fireEvent.pointerDown(trigger(), { button: 0, pointerType: "mouse" });
    fireEvent.click(trigger());
    await waitFor(() => expect(keys()).toEqual(["paddleocr", "zeln", "tesseract", "native", "saas"]));
    // The list highlights the selected option on the tick after it opened.
    await flush();
    const before = Object.fromEntries(["paddleocr", "zeln", "saas"].map((k) => [k, option(k)]));
    fireEvent.pointerMove(before.zeln!, { pointerType: "mouse" });
    expect(before.zeln!.hasAttribute("data-highlighted")).toBe(true);

    await land();

    expect(keys()).toEqual(["paddleocr", "zeln", "saas"]);
    expect(trigger().getAttribute("aria-expanded")).toBe("true");
    for (const [k, el] of Object.entries(before)) expect(option(k), k).toBe(el);
    expect(before.zeln!.hasAttribute("data-highlighted")).toBe(true);

    fireEvent.pointerDown(before.zeln!, { button: 0, pointerType: "mouse" });
    fireEvent.pointerUp(before.zeln!, { button: 0, pointerType: "mouse" });
    fireEvent.click(before.zeln!);
    expect(stores.engines.ocrEngineId()).toBe("zeln");
    await waitFor(() => expect(trigger().getAttribute("aria-expanded")).toBe("false"));
  });
});
