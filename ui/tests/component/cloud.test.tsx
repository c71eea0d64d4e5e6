import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastRegion } from "../../src/components/Toast";
import { createAppStores, type AppStores } from "../../src/store";
import { StoresProvider } from "../../src/store/context";
import { SettingsStore } from "../../src/store/settingsStore";
import { CloudControls } from "../../src/views/settings/CloudControls";
import { flush, installFakeIpc } from "../unit/fakeIpc";

const UNAVAILABLE = "Cloud OCR is not available in this build";

beforeEach(() => {
  SettingsStore.resetForTests();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(cleanup);

function mount(handler: (cmd: string) => unknown) {
  const ipc = installFakeIpc((cmd) => handler(cmd));
  let stores!: AppStores;
  render(() => {
    stores = createAppStores();
    return (
      <StoresProvider stores={stores}>
        <ToastRegion />
        <CloudControls />
      </StoresProvider>
    );
  });
  const key = () => screen.getByPlaceholderText(/Key stored|Paste your API key/) as HTMLInputElement;
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
  return { ipc, stores, key, button };
}

describe("cloud controls", () => {
  it("are all disabled while cloud OCR is off", () => {
    const { key, button } = mount(() => null);
    expect(key().disabled).toBe(true);
    for (const name of ["Save", "Delete", "Refresh Providers"]) expect(button(name).disabled, name).toBe(true);
  });

  it("do nothing for a key of blanks and show the store's refusal in a toast", async () => {
    const { ipc, stores, key, button } = mount((cmd) => {
      if (cmd === "set_saas_api_key") throw UNAVAILABLE;
      return null;
    });
    stores.engines.setSaasEnabled(true);
    fireEvent.input(key(), { target: { value: "   " } });
    expect(button("Save").disabled).toBe(false);
    fireEvent.click(button("Save"));
    await flush();
    expect(ipc.callsOf("set_saas_api_key")).toEqual([]);
    fireEvent.input(key(), { target: { value: " k-123 " } });
    fireEvent.click(button("Save"));
    expect(await screen.findByText("Save key failed")).toBeTruthy();
    expect(screen.getByText(UNAVAILABLE)).toBeTruthy();
    expect(ipc.callsOf("set_saas_api_key")).toEqual([{ key: "k-123" }]);
    expect(key().value).toBe(" k-123 ");
    expect(stores.engines.hasSaasApiKey()).toBe(false);
  });

  it("delete the key only after the confirmation and keep the flag when that fails", async () => {
    const { ipc, stores, button } = mount((cmd) => {
      if (cmd === "clear_saas_api_key") throw UNAVAILABLE;
      return null;
    });
    stores.engines.setSaasEnabled(true);
    stores.engines.setHasSaasApiKey(true);
    expect(screen.getByPlaceholderText("Key stored")).toBeTruthy();
    fireEvent.click(button("Delete"));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("Are you sure you want to delete the API key from your system? This action cannot be undone.");
    expect(ipc.callsOf("clear_saas_api_key")).toEqual([]);
    fireEvent.click([...dialog.querySelectorAll("button")].find((b) => b.textContent === "Delete")!);
    expect(await screen.findByText("Delete key failed")).toBeTruthy();
    expect(ipc.callsOf("clear_saas_api_key")).toHaveLength(1);
    expect(stores.engines.hasSaasApiKey()).toBe(true);
  });

  it("say that a key is needed when Refresh Providers is pressed without one", async () => {
    const { ipc, stores, button } = mount(() => null);
    stores.engines.setSaasEnabled(true);
    fireEvent.click(button("Refresh Providers"));
    expect(await screen.findByText("API key required")).toBeTruthy();
    expect(ipc.callsOf("saas_list_providers")).toEqual([]);
  });

  it("offer a stored provider that the service listed before, and keep it when the fetch lists it", async () => {
    const listed = [{ id: "mistral-ocr-fake", name: "Fake Mistral" }, { id: "other", name: "Other" }];
    const { stores, button } = mount((cmd) => (cmd === "saas_list_providers" ? listed : null));
    stores.engines.setSaasEnabled(true);
    stores.engines.setSaasDefaultProvider("mistral-ocr-fake");
    expect(stores.engines.providerOptions().map((p) => p.value)).toEqual(["vertex-gemini-3-pro", "mistral-ocr", "mistral-ocr-fake"]);
    expect(screen.getByRole("button", { name: /^Default Provider/ }).textContent).toContain("mistral-ocr-fake");
    stores.engines.setHasSaasApiKey(true);
    fireEvent.click(button("Refresh Providers"));
    await flush();
    expect(stores.engines.saasProviders().map((p) => p.value)).toEqual(["mistral-ocr-fake", "other"]);
    expect(stores.engines.saasDefaultProvider()).toBe("mistral-ocr-fake");
  });
});
