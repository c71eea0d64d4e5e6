import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, describe, expect, it } from "vitest";
import { LicensesDialog } from "../../src/dialogs/LicensesDialog";
import { installFakeIpc } from "../unit/fakeIpc";

afterEach(cleanup);

const HOSTILE = [
  "# Third-Party Notices",
  "",
  '<img src="x" onerror="window.__pwned = 1">',
  "",
  "<script>window.__pwned = 2</script>",
  "",
  "[evil](javascript:window.__pwned=3) and [mail](mailto:a@b.example) and [site](https://example.org/licence)",
  "",
  '<a href="data:text/html,hi">data</a> <iframe src="https://example.org"></iframe>',
  "",
  '![Project logo](https://example.org/logo.png) <img src="https://example.org/pixel.gif" alt="pixel">',
  '<p style="background: url(https://example.org/bg.png)">styled</p>',
  '<picture><source srcset="https://example.org/a.webp"></picture><video poster="https://example.org/p.png"></video>',
].join("\n");

describe("licences viewer", () => {
  async function open() {
    const ipc = installFakeIpc(() => null);
    render(() => <LicensesDialog open onOpenChange={() => undefined} markdown={HOSTILE} />);
    const dialog = await screen.findByRole("dialog");
    return { ipc, dialog };
  }

  it("renders the Markdown with no script, handler, frame or unsafe link", async () => {
    const { dialog } = await open();
    expect(dialog.querySelector("h1")?.textContent).toBe("Third-Party Notices");
    expect(dialog.querySelector("script, iframe")).toBeNull();
    expect(dialog.querySelector("[onerror]")).toBeNull();
    const hrefs = [...dialog.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    expect(hrefs).toEqual([null, "mailto:a@b.example", "https://example.org/licence", null]);
    await new Promise((r) => setTimeout(r, 0));
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("loads nothing from the network: pictures give way to their alternative text", async () => {
    const { dialog } = await open();
    expect(dialog.querySelector(".licenses-content")!.querySelector("img, picture, source, video, [style], [srcset], [poster]")).toBeNull();
    expect(dialog.textContent).toContain("Project logo");
    expect(dialog.textContent).toContain("pixel");
    expect(dialog.textContent).toContain("styled");
  });

  it("opens a link through the opener on click and on Enter, never in the page", async () => {
    const { ipc, dialog } = await open();
    const site = [...dialog.querySelectorAll("a")].find((a) => a.textContent === "site")!;
    const evil = [...dialog.querySelectorAll("a")].find((a) => a.textContent === "evil")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    site.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    fireEvent.keyDown(site, { key: "Enter" });
    fireEvent.click(evil);
    await new Promise((r) => setTimeout(r, 0));
    expect(ipc.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://example.org/licence" }, { url: "https://example.org/licence" }]);
  });
});
