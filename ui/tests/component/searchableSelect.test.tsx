import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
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

async function openPopup() {
  const trigger = screen.getByRole("button", { name: /^Language/ });
  fireEvent.pointerDown(trigger, { button: 0, pointerType: "mouse" });
  fireEvent.click(trigger);
  return (await screen.findByPlaceholderText("Search...")) as HTMLInputElement;
}

describe("SearchableSelect", () => {
  it("filters by the search text while typing selects nothing", async () => {
    const { value, onChange } = setup();
    const search = await openPopup();
    search.focus();
    for (const key of ["E", "n", "Enter", " ", "ArrowDown"]) {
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
