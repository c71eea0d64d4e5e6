import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStores, type AppStores } from "../../src/store";
import { StoresProvider } from "../../src/store/context";
import { SettingsStore } from "../../src/store/settingsStore";
import TranslationView from "../../src/translation/TranslationView";
import { ConverterView } from "../../src/views/ConverterView";
import { flush, installFakeIpc, type FakeIpc } from "../unit/fakeIpc";

afterEach(cleanup);
beforeEach(() => {
  SettingsStore.resetForTests();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

function mount(view: () => any): AppStores {
  let stores!: AppStores;
  render(() => {
    stores = createAppStores();
    return <StoresProvider stores={stores}>{view()}</StoresProvider>;
  });
  return stores;
}

describe("ConverterView", () => {
  it("converts the list one by one and summarises the failures", async () => {
    const ipc = installFakeIpc((cmd, args) => {
      if (cmd !== "convert_document") throw `unexpected ${cmd}`;
      if (String(args.inputPath).endsWith("b.md")) throw "Pandoc conversion failed: bad input";
      return String(args.inputPath).replace(/\.md$/, ".docx");
    });
    const stores = mount(() => <ConverterView />);
    stores.extractor.setConverterFiles(["/in/a.md", "/in/b.md", "/in/c.md"]);
    stores.tools.overrides.pandocPath.setValue("/usr/bin/pandoc");
    stores.tools.setConvertOutputFormat("docx");
    const button = await screen.findByRole("button", { name: "Convert 3 Documents" });
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Converted 2/3. Errors:"));
    expect(screen.getByRole("alert").textContent).toBe("Converted 2/3. Errors:\nb.md: Pandoc conversion failed: bad input");
    expect(ipc.callsOf("convert_document")).toEqual(
      ["/in/a.md", "/in/b.md", "/in/c.md"].map((inputPath) => ({
        inputPath,
        outputFormat: "docx",
        pandocPath: "/usr/bin/pandoc",
        outputPath: null,
      })),
    );
  });

  it("reports success, offers the built-in formats and locks without a Pandoc path", async () => {
    installFakeIpc(() => "/out/x.html");
    const stores = mount(() => <ConverterView />);
    expect(screen.getByText("Drop documents here or click to select...")).toBeTruthy();
    stores.extractor.setConverterFiles(["/in/only.md"]);
    const button = (await screen.findByRole("button", { name: "Convert Document" })) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    stores.tools.overrides.pandocPath.setValue("/p");
    await waitFor(() => expect(button.disabled).toBe(false));
    expect(screen.getByText("1 files selected")).toBeTruthy();
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Successfully converted 1 documents."));
    // Removing a row clears the status line.
    fireEvent.click(screen.getByRole("button", { name: "Remove file" }));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
  });

  it("adds chosen documents once, filtered by Pandoc's input formats", async () => {
    let answer: unknown = ["/d/a.md", "/d/b.rst"];
    const ipc = installFakeIpc((cmd) => (cmd === "plugin:dialog|open" ? answer : null));
    const stores = mount(() => <ConverterView />);
    stores.extractor.setConverterFiles(["/d/b.rst"]);
    fireEvent.click(await screen.findByRole("button", { name: "Add Documents" }));
    await flush();
    expect(stores.extractor.converterFiles()).toEqual(["/d/b.rst", "/d/a.md"]);
    expect(ipc.callsOf("plugin:dialog|open")[0]).toEqual({
      options: { multiple: true, filters: [{ name: "Documents", extensions: [] }, { name: "All files", extensions: ["*"] }] },
    });
    answer = null;
    fireEvent.click(screen.getByRole("button", { name: "Add Documents" }));
    await flush();
    expect(stores.extractor.converterFiles()).toEqual(["/d/b.rst", "/d/a.md"]);
  });
});

describe("TranslationView", () => {
  function translationIpc(overrides: Partial<Record<string, (args: Record<string, unknown>) => unknown>> = {}): FakeIpc {
    return installFakeIpc((cmd, args) => {
      const custom = overrides[cmd];
      if (custom) return custom(args);
      if (cmd === "get_translation_languages") return ["de", "en", "es", "fr"];
      if (cmd === "get_installed_translation_languages") return ["en"];
      if (cmd === "translate_text") return "hola";
      throw `unexpected ${cmd}`;
    });
  }

  it("preselects EN and ES, translates, and shows download progress while it lasts", async () => {
    const ipc = translationIpc();
    const stores = mount(() => <TranslationView />);
    await waitFor(() => expect(stores.translation.sourceLang()?.label).toBe("EN"));
    expect(stores.translation.targetLang()?.label).toBe("ES");
    const input = screen.getByPlaceholderText("Enter text to translate...") as HTMLTextAreaElement;
    fireEvent.input(input, { target: { value: "hello" } });
    fireEvent.click(screen.getByRole("button", { name: "Translate" }));
    await waitFor(() => expect((screen.getByLabelText("Result") as HTMLTextAreaElement).value).toBe("hola"));
    expect(ipc.callsOf("translate_text")).toEqual([{ text: "hello", fromLang: "en", toLang: "es", argosPath: null }]);
    expect(ipc.callsOf("get_translation_languages").length).toBe(2);

    await flush();
    ipc.emit("download_progress", "42.0");
    await waitFor(() => expect(screen.getByText("Downloading Language Model...")).toBeTruthy());
    ipc.emit("download_progress", "abc");
    await flush();
    expect(screen.getByText("Downloading Language Model...")).toBeTruthy();
    ipc.emit("download_progress", "100.0");
    await waitFor(() => expect(screen.queryByText("Downloading Language Model...")).toBeNull());
  });

  it("maps errors and refuses blank input", async () => {
    translationIpc({
      translate_text: (args) => {
        throw args.text === "dl" ? "Error: download failed" : "Error: No package found for en -> es\n";
      },
    });
    const stores = mount(() => <TranslationView />);
    await waitFor(() => expect(stores.translation.targetLang()?.label).toBe("ES"));
    const input = screen.getByPlaceholderText("Enter text to translate...");
    const button = screen.getByRole("button", { name: "Translate" });
    fireEvent.input(input, { target: { value: "  " } });
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Please enter text to translate"));
    fireEvent.input(input, { target: { value: "dl" } });
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Downloading language package..."));
    fireEvent.input(input, { target: { value: "x" } });
    fireEvent.click(button);
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe("Translation failed: Error: No package found for en -> es\n"),
    );
  });

  it("tells when no language can be listed", async () => {
    translationIpc({
      get_translation_languages: () => {
        throw "Argos Translate not found";
      },
    });
    mount(() => <TranslationView />);
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "No translation packages found. Please install them using 'argospm install' or check your installation.",
      ),
    );
    expect(screen.getByText(/No language packages detected/)).toBeTruthy();
  });
});
