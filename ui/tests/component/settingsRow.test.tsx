import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStores, type AppStores } from "../../src/store";
import { StoresProvider } from "../../src/store/context";
import { SettingsStore } from "../../src/store/settingsStore";
import { PathRow } from "../../src/views/settings/PathRows";
import { PathSettingRow } from "../../src/views/settings/PathSettingRow";
import { flush, installFakeIpc } from "../unit/fakeIpc";

afterEach(cleanup);

describe("PathSettingRow", () => {
  function setup(initiallyOn: boolean) {
    const [on, setOn] = createSignal(initiallyOn);
    const [value, setValue] = createSignal("/usr/bin/tesseract");
    const reset = vi.fn();
    const browse = vi.fn();
    render(() => (
      <PathSettingRow
        label="Tesseract Path"
        placeholder="e.g. /usr/local/bin/tesseract"
        value={value()}
        onChange={setValue}
        description="Override detected Tesseract binary path"
        disabled={() => !on()}
        suffixDisabled={() => !on()}
        actions={{ toggle: { value: on, setValue: setOn }, reset: { handler: reset }, browse: { handler: browse, icon: "file" } }}
      />
    ));
    const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
    const input = screen.getByRole("textbox") as HTMLInputElement;
    return { on, value, reset, browse, button, input };
  }

  it("with the override off shows the value read-only and only the toggle works", () => {
    const { reset, browse, button, input } = setup(false);
    expect(input.value).toBe("/usr/bin/tesseract");
    expect(input.disabled).toBe(true);
    expect(button("Reset Tesseract Path").disabled).toBe(true);
    expect(button("Browse Tesseract Path").disabled).toBe(true);
    fireEvent.click(button("Reset Tesseract Path"));
    fireEvent.click(button("Browse Tesseract Path"));
    expect(reset).not.toHaveBeenCalled();
    expect(browse).not.toHaveBeenCalled();
    expect(button("Toggle Tesseract Path").disabled).toBe(false);
  });

  it("switched on lets the field, reset and browse work", () => {
    const { on, value, reset, browse, button, input } = setup(false);
    fireEvent.click(button("Toggle Tesseract Path"));
    expect(on()).toBe(true);
    expect(button("Toggle Tesseract Path").getAttribute("aria-pressed")).toBe("true");
    expect(input.disabled).toBe(false);
    fireEvent.input(input, { target: { value: "/opt/t" } });
    expect(value()).toBe("/opt/t");
    fireEvent.click(button("Reset Tesseract Path"));
    fireEvent.click(button("Browse Tesseract Path"));
    expect(reset).toHaveBeenCalledTimes(1);
    expect(browse).toHaveBeenCalledTimes(1);
  });

  it.each(["Toggle", "Reset", "Browse"])("shows the tooltip %s and the label on hover", async (verb) => {
    const { button } = setup(true);
    const trigger = button(`${verb} Tesseract Path`).closest("span")!;
    fireEvent.pointerEnter(trigger, { pointerType: "mouse" });
    fireEvent.focus(button(`${verb} Tesseract Path`));
    expect((await screen.findByText(`${verb} Tesseract Path`, { selector: "p" })).textContent).toBe(`${verb} Tesseract Path`);
  });
});

describe("Default Explorer Path reset", () => {
  it("takes only the explorer folder and leaves the Tesseract row and engines alone", async () => {
    SettingsStore.resetForTests();
    const ipc = installFakeIpc((cmd) =>
      cmd === "get_default_paths" ? { tesseract: null, pandoc: null, argos: null, explorer: "/home/u/Pictures" } : null,
    );
    let stores!: AppStores;
    render(() => {
      stores = createAppStores();
      return (
        <StoresProvider stores={stores}>
          <PathRow setting="defaultPath" />
        </StoresProvider>
      );
    });
    const tesseract = stores.tools.overrides.tesseractPath;
    tesseract.setValue("/opt/tess");
    const engines = stores.engines.ocrOptions().map((o) => o.value);
    fireEvent.click(screen.getByRole("button", { name: "Toggle Default Explorer Path" }));
    fireEvent.click(screen.getByRole("button", { name: "Reset Default Explorer Path" }));
    await flush();
    expect(stores.tools.overrides.defaultPath.value()).toBe("/home/u/Pictures");
    expect(tesseract.value()).toBe("/opt/tess");
    expect(stores.engines.ocrOptions().map((o) => o.value)).toEqual(engines);
    expect(ipc.callsOf("get_default_paths")).toHaveLength(1);
  });
});
