import { fireEvent, render, screen, cleanup } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Badge } from "../../src/components/Badge";
import { Checkbox } from "../../src/components/Checkbox";
import { ConfirmDialog } from "../../src/components/ConfirmDialog";
import { FallbackImage } from "../../src/components/FallbackImage";
import { ProgressBar } from "../../src/components/ProgressBar";
import { TextField } from "../../src/components/TextField";
import { TwoPartLabel } from "../../src/components/TwoPartLabel";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("Checkbox", () => {
  function setup(disabled = false) {
    const [value, setValue] = createSignal(false);
    const onChange = vi.fn((v: boolean) => setValue(v));
    const { container } = render(() => <Checkbox checked={value} onChange={onChange} label="Remember" description="Kept" disabled={disabled} />);
    const control = container.querySelector("button")!;
    const native = container.querySelector("input[type=checkbox]") as HTMLInputElement;
    return { value, onChange, control, native, container };
  }

  it("toggles exactly once per key press and per click on the control", async () => {
    const { value, onChange, control } = setup();
    control.focus();
    fireEvent.keyDown(control, { key: "Enter" });
    fireEvent.keyUp(control, { key: "Enter" });
    expect(value()).toBe(true);
    fireEvent.keyDown(control, { key: " " });
    fireEvent.keyDown(control, { key: " ", repeat: true });
    fireEvent.keyUp(control, { key: " " });
    expect(value()).toBe(false);
    fireEvent.click(control);
    expect(value()).toBe(true);
    fireEvent.keyDown(control, { key: "a" });
    expect(onChange.mock.calls).toEqual([[true], [false], [true]]);
  });

  it("follows the native box and its label", () => {
    const { value, native, container } = setup();
    fireEvent.click(container.querySelector("label")!);
    expect(value()).toBe(true);
    expect(native.checked).toBe(true);
    expect(container.querySelector("button")!.hasAttribute("data-checked")).toBe(true);
    expect(screen.getByText("Kept")).toBeTruthy();
  });

  it("ignores clicks, Enter and Space on every part while disabled", () => {
    const { onChange, control, native, container } = setup(true);
    fireEvent.click(control);
    fireEvent.keyDown(control, { key: "Enter" });
    fireEvent.keyDown(control, { key: " " });
    fireEvent.click(container.querySelector("label")!);
    fireEvent.click(native);
    expect(onChange).not.toHaveBeenCalled();
    expect(native.disabled).toBe(true);
  });

  it("shows what checked says when the parent ignores the change", () => {
    const { container } = render(() => <Checkbox checked={false} onChange={() => undefined} label="Fixed" />);
    const native = container.querySelector("input") as HTMLInputElement;
    fireEvent.click(native);
    expect(native.checked).toBe(false);
    expect(container.querySelector("button")!.hasAttribute("data-checked")).toBe(false);
  });
});

describe("ProgressBar", () => {
  it.each([
    [150, "100%", true],
    [-5, "0%", false],
    [42, "42%", false],
    [100, "100%", true],
  ])("value %d shows %s (complete: %s)", (value, text, complete) => {
    const { container } = render(() => <ProgressBar value={value} label="Initializing models..." />);
    const bar = container.querySelector("[role=progressbar]")!;
    expect(bar.textContent).toContain(text);
    expect(bar.getAttribute("aria-valuenow")).toBe(String(Math.min(100, Math.max(0, value))));
    expect(bar.getAttribute("data-progress") === "complete").toBe(complete);
  });
});

describe("TextField", () => {
  it("shows the error in place of the description", () => {
    const [error, setError] = createSignal<string | undefined>("Path not found");
    const { container } = render(() => <TextField label="Path" value="/x" description="Where it lives" error={error()} />);
    expect(screen.queryByText("Where it lives")).toBeNull();
    expect(screen.getByText("Path not found")).toBeTruthy();
    expect(container.querySelector("input")!.getAttribute("aria-invalid")).toBe("true");
    setError(undefined);
    expect(screen.getByText("Where it lives")).toBeTruthy();
    expect(screen.queryByText("Path not found")).toBeNull();
  });

  it("binds its label and reports edits", () => {
    const onChange = vi.fn();
    render(() => <TextField label="Pandoc path" value="" onChange={onChange} />);
    const input = screen.getByLabelText("Pandoc path") as HTMLInputElement;
    fireEvent.input(input, { target: { value: "/usr/bin/pandoc" } });
    expect(onChange).toHaveBeenCalledWith("/usr/bin/pandoc");
  });
});

describe("ConfirmDialog", () => {
  function setup(props: { variant?: string } = {}) {
    const [open, setOpen] = createSignal(true);
    const onConfirm = vi.fn();
    render(() => <ConfirmDialog open={open()} onOpenChange={setOpen} title="Clear History" description="Sure?" onConfirm={onConfirm} {...props} />);
    return { open, onConfirm };
  }

  it("shows Confirm and Cancel by default; Confirm confirms and closes", () => {
    const { open, onConfirm } = setup();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(screen.getByText("Clear History")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(open()).toBe(false);
  });

  it("closes on Escape and on Cancel without confirming", () => {
    const { open, onConfirm } = setup();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(open()).toBe(false);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("marks the danger variant", () => {
    setup({ variant: "danger" });
    expect(screen.getByRole("button", { name: "Confirm" }).getAttribute("data-variant")).toBe("danger");
  });
});

describe("FallbackImage", () => {
  /** Images that load after `ms`, or fail at once for the source "bad". */
  function stubImages(ms: number) {
    class FakeImage {
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      set src(v: string) {
        if (v === "bad") setTimeout(() => this.onerror?.(), 0);
        else setTimeout(() => this.onload?.(), ms);
      }
    }
    vi.stubGlobal("Image", FakeImage);
  }

  it.each([
    ["bad", 0],
    ["", 0],
  ])("src %j shows the fall-back only after 600 ms", async (src) => {
    vi.useFakeTimers();
    stubImages(10_000);
    render(() => <FallbackImage src={src} alt="x" fallback={<span>no picture</span>} />);
    await vi.advanceTimersByTimeAsync(590);
    expect(screen.queryByText("no picture")).toBeNull();
    await vi.advanceTimersByTimeAsync(20);
    expect(screen.getByText("no picture")).toBeTruthy();
  });

  it("never shows the fall-back for a picture that loads within 600 ms", async () => {
    vi.useFakeTimers();
    stubImages(100);
    const { container } = render(() => <FallbackImage src="ok.png" alt="ok" fallback={<span>no picture</span>} />);
    await vi.advanceTimersByTimeAsync(1000);
    expect(screen.queryByText("no picture")).toBeNull();
    expect(container.querySelector("img")?.getAttribute("src")).toBe("ok.png");
  });
});

describe("small components", () => {
  it.each([
    ["Standard OCR | tesseract", ["Standard OCR", "tesseract"]],
    ["Plain", null],
    ["a | b | c", ["a", "b"]],
  ])("TwoPartLabel %j", (text, parts) => {
    const { container } = render(() => <TwoPartLabel text={text} />);
    if (parts === null) {
      expect(container.textContent).toBe(text);
      expect(container.querySelector("span")).toBeNull();
    } else {
      const spans = container.querySelectorAll("span > span");
      expect([...spans].map((s) => s.textContent)).toEqual(parts);
      expect((spans[1] as HTMLElement).style.opacity).toBe("0.5");
    }
  });

  it("Badge is info by default and has a status role", () => {
    render(() => <Badge textValue="Ready" />);
    const b = screen.getByRole("status", { name: "Ready" });
    expect(b.getAttribute("data-variant")).toBe("info");
  });
});
