import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ModelComparisonTable } from "../../src/views/settings/ModelComparisonTable";

afterEach(cleanup);

describe("engine comparison table", () => {
  function setup() {
    const onModelSelect = vi.fn();
    const { container } = render(() => (
      <ModelComparisonTable selectedModel="paddleocr" disabledIds={["native"]} stickyEnabled={false} onModelSelect={onModelSelect} />
    ));
    const row = (id: string) => container.querySelector<HTMLTableRowElement>(`tr[data-id='${id}']`)!;
    return { onModelSelect, row };
  }

  it.each([
    ["Enter", "tesseract", [["tesseract"]]],
    [" ", "zeln", [["zeln"]]],
    ["Enter", "native", []],
    ["a", "tesseract", []],
  ])("key %j on the %s row chooses %j", (key, id, calls) => {
    const { onModelSelect, row } = setup();
    fireEvent.keyDown(row(id), { key });
    expect(onModelSelect.mock.calls).toEqual(calls);
  });

  it("lets the keyboard reach every row that can be chosen, and no other", () => {
    const { row } = setup();
    for (const id of ["zeln", "tesseract", "paddleocr", "saas"]) expect(row(id).tabIndex, id).toBe(0);
    expect(row("native").tabIndex).toBe(-1);
  });
});
