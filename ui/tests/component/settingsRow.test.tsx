import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PathSettingRow } from "../../src/views/settings/PathSettingRow";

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
