import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStores } from "../../src/store";
import { StoresProvider } from "../../src/store/context";
import { SettingsStore } from "../../src/store/settingsStore";
import { HistoryListComponent } from "../../src/views/history/HistoryListComponent";
import { HistoryView } from "../../src/views/history/HistoryView";
import { flush, installFakeIpc, sqlPlugin } from "../unit/fakeIpc";

const ROW = { id: 7, image_path: "/pics/a.png", image_base64_thumbnail: "", ocr_result: "hello", engine_used: "tesseract", created_at: 1700000000 };

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(cleanup);

describe("history entry", () => {
  function setup() {
    const onItemClick = vi.fn();
    const onDelete = vi.fn();
    render(() => <HistoryListComponent history={[ROW]} onItemClick={onItemClick} onDelete={onDelete} onClearHistory={() => undefined} />);
    const entry = screen.getAllByRole("button").find((b) => b.getAttribute("tabindex") === "0" && b.tagName === "DIV")!;
    const del = screen.getByRole("button", { name: "Delete from history" });
    return { onItemClick, onDelete, entry, del };
  }

  it("is a button that opens on click, Enter and Space, with engine badge and no-preview box", () => {
    const { onItemClick, entry } = setup();
    fireEvent.click(entry);
    fireEvent.keyDown(entry, { key: "Enter" });
    fireEvent.keyDown(entry, { key: " " });
    expect(onItemClick).toHaveBeenCalledTimes(3);
    expect(onItemClick.mock.calls[0][0]).toEqual(ROW);
    expect(screen.getByText("TESSERACT")).toBeTruthy();
    expect(screen.getByText("No Preview")).toBeTruthy();
  });

  it("deletes through its own button without opening the entry or passing keys on", () => {
    const { onItemClick, onDelete, del } = setup();
    fireEvent.click(del);
    fireEvent.keyDown(del, { key: "Enter" });
    fireEvent.keyDown(del, { key: " " });
    expect(onDelete.mock.calls).toEqual([[7]]);
    expect(onItemClick).not.toHaveBeenCalled();
  });
});

describe("clearing the history", () => {
  async function mount() {
    SettingsStore.resetForTests();
    const sql = sqlPlugin();
    installFakeIpc((cmd, args) => {
      if (cmd.startsWith("plugin:sql|")) return sql.handle(cmd, args);
      if (cmd === "plugin:path|resolve_directory") return "/data";
      if (cmd === "plugin:path|join") return "/data/glyphtide.db";
      return null;
    });
    const stores = { current: null as ReturnType<typeof createAppStores> | null };
    render(() => {
      const s = createAppStores();
      stores.current = s;
      return (
        <StoresProvider stores={s}>
          <HistoryView />
        </StoresProvider>
      );
    });
    await stores.current!.settings.getDb();
    for (const id of [1, 2]) {
      sql.db.run("INSERT INTO ocr_records (image_path, image_base64_thumbnail, ocr_result, engine_used, created_at) VALUES ($p, '', 't', 'zeln', $c)", {
        $p: `/p/${id}.png`,
        $c: id,
      });
    }
    await stores.current!.history.loadHistory();
    await flush();
    const count = () => sql.db.exec("SELECT count(*) FROM ocr_records")[0].values[0][0];
    return { count };
  }

  it.each([
    ["Cancel", 2, 2],
    ["Clear History", 0, 0],
  ])("pressing %s leaves %i rows and %i entries", async (button, rows, entries) => {
    const { count } = await mount();
    expect(screen.getAllByRole("button", { name: "Delete from history" })).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Clear History" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("Are you sure you want to clear all history? This action cannot be undone.");
    fireEvent.click([...dialog.querySelectorAll("button")].find((b) => b.textContent === button)!);
    await flush();
    expect(count()).toBe(rows);
    expect(screen.queryAllByRole("button", { name: "Delete from history" })).toHaveLength(entries);
    expect(!!screen.queryByText("No conversions yet.")).toBe(entries === 0);
  });
});
