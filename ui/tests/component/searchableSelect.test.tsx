import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { filterOptions, SearchableSelect } from "../../src/components/SearchableSelect";

afterEach(cleanup);

const LANGS = ["de", "en", "fr", "gen", "ja"];

function setup() {
  const [value, setValue] = createSignal<string | null>("fr");
  const onChange = vi.fn((v: string) => setValue(v));
  render(() => <SearchableSelect options={LANGS} value={value()} onChange={onChange} label="Language" />);
  return { value, onChange };
}

const trigger = () => screen.getByRole("button", { name: /^Language/ });

async function openPopup() {
  fireEvent.pointerDown(trigger(), { button: 0, pointerType: "mouse" });
  fireEvent.click(trigger());
  return (await screen.findByPlaceholderText("Search...")) as HTMLInputElement;
}

describe("SearchableSelect", () => {
  it("filters by the search text while typed letters and blanks select nothing", async () => {
    const { value, onChange } = setup();
    const search = await openPopup();
    search.focus();
    for (const key of ["E", "n", " "]) {
      fireEvent.keyDown(search, { key });
      fireEvent.keyUp(search, { key });
    }
    fireEvent.input(search, { target: { value: "En" } });
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["en", "gen"]);
    fireEvent.click(search);
    expect(onChange).not.toHaveBeenCalled();
    expect(value()).toBe("fr");
  });

  it.each([
    ["Enter on a filtered list chooses its first option", "g", ["Enter"], "gen"],
    ["the arrows walk the filtered options and Enter chooses", "e", ["ArrowDown", "ArrowDown", "Enter"], "en"],
    ["the arrows walk the whole list from the selected option", "", ["ArrowDown", "ArrowDown", "Enter"], "en"],
  ])("keys in the search box: %s", async (_name, typed, keys, chosen) => {
    const { value } = setup();
    const search = await openPopup();
    search.focus();
    if (typed) fireEvent.input(search, { target: { value: typed } });
    for (const key of keys) fireEvent.keyDown(document.activeElement ?? search, { key });
    expect(value()).toBe(chosen);
    await waitFor(() => expect(trigger().getAttribute("aria-expanded")).toBe("false"));
  });

  it.each([
    ["Escape in the search box", (search: HTMLElement) => fireEvent.keyDown(search, { key: "Escape" })],
    ["the first press outside", () => fireEvent.pointerDown(document.body, { button: 0, pointerType: "mouse" })],
  ])("closes on %s", async (_name, act) => {
    const { onChange } = setup();
    const search = await openPopup();
    // The popup starts listening for presses outside it on the tick after it opened.
    await new Promise((r) => setTimeout(r, 0));
    search.focus();
    expect(document.activeElement).toBe(search);
    act(search);
    await waitFor(() => expect(trigger().getAttribute("aria-expanded")).toBe("false"));
    expect(onChange).not.toHaveBeenCalled();
  });

  it("shows No results found when nothing matches", async () => {
    setup();
    const search = await openPopup();
    search.focus();
    fireEvent.input(search, { target: { value: "xyz" } });
    expect(screen.getByText("No results found")).toBeTruthy();
    expect(screen.queryAllByRole("option")).toHaveLength(0);
  });

  it("lists the selected option first and chooses on click", async () => {
    const { onChange } = setup();
    await openPopup();
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["fr", "de", "en", "gen", "ja"]);
    const ja = screen.getByRole("option", { name: "ja" });
    fireEvent.pointerDown(ja, { button: 0, pointerType: "mouse" });
    fireEvent.pointerUp(ja, { button: 0, pointerType: "mouse" });
    fireEvent.click(ja);
    expect(onChange).toHaveBeenCalledWith("ja");
  });
});

describe("SearchableSelect while its options change", () => {
  type Opt = { v: string; label: string };
  const opt = (v: string, label = v.toUpperCase()): Opt => ({ v, label });

  function setupList() {
    const [options, setOptions] = createSignal<Opt[]>([opt("a"), opt("b"), opt("c"), opt("d")]);
    const [value, setValue] = createSignal<Opt | null>(options()[1]);
    render(() => (
      <SearchableSelect<Opt> options={options()} value={value()} onChange={setValue} optionValue={(o) => o.v} optionLabel={(o) => o.label} label="Language" />
    ));
    return { setOptions, value };
  }
  const labels = () => screen.getAllByRole("option").map((o) => o.textContent);

  it("stays open and updates in place when the list is built again, a caption changes or an entry goes", async () => {
    const { setOptions } = setupList();
    await openPopup();
    const before = screen.getAllByRole("option");
    setOptions((l) => [...l]);
    setOptions((l) => l.map((o) => (o.v === "c" ? opt("c", "C renamed") : o)));
    expect(trigger().getAttribute("aria-expanded")).toBe("true");
    expect(screen.getAllByRole("option").every((o, i) => o === before[i])).toBe(true);
    expect(labels()).toEqual(["B", "A", "C renamed", "D"]);
    setOptions((l) => l.filter((o) => o.v !== "d"));
    await flushTick();
    expect(trigger().getAttribute("aria-expanded")).toBe("true");
    expect(labels()).toEqual(["B", "A", "C renamed"]);
  });

  it("keeps the option under a press until it ends, and the press chooses it", async () => {
    const { setOptions, value } = setupList();
    await openPopup();
    const c = screen.getByRole("option", { name: "C" });
    fireEvent.pointerDown(c, { button: 0, pointerType: "mouse" });
    setOptions((l) => [opt("zz"), ...l.filter((o) => o.v !== "a")]);
    expect(screen.getByRole("option", { name: "C" })).toBe(c);
    fireEvent.pointerUp(c, { button: 0, pointerType: "mouse" });
    fireEvent.click(c);
    expect(value()?.v).toBe("c");
    await waitFor(() => expect(trigger().getAttribute("aria-expanded")).toBe("false"));
  });
});

/** Lets timers of zero delay run (the list's release of a press, the list's own updates). */
const flushTick = () => new Promise((r) => setTimeout(r, 0));

describe("filterOptions", () => {
  const id = (s: string) => s;
  it.each([
    ["", "fr", ["fr", "de", "en", "gen", "ja"]],
    ["EN", null, ["en", "gen"]],
    ["fr", "fr", ["fr"]],
    [" e", null, []],
  ])("search %j with %j selected", (search, selected, expected) => {
    expect(filterOptions(LANGS, search, id, selected, id)).toEqual(expected);
  });
});
