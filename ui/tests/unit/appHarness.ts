// The application root's stores mounted against a fake native side, for tests that drive them.

import { createRoot } from "solid-js";
import { createAppStores, type AppStores } from "../../src/store";
import { flush, installFakeIpc, sqlPlugin } from "./fakeIpc";

export interface Harness {
  app: AppStores;
  dispose: () => void;
  started: Promise<void>;
}

export function mount(): Harness {
  let h!: Harness;
  createRoot((dispose) => {
    const app = createAppStores();
    h = { app, dispose, started: app.startup.start() };
  });
  return h;
}

/** Boots the root against answers that may be replaced per command; the database works. */
export async function bootApp(answers: Record<string, unknown> = {}, stored: Record<string, string> = {}) {
  const sql = sqlPlugin();
  sql.db.run("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)");
  for (const [k, v] of Object.entries(stored)) sql.db.run("INSERT INTO settings VALUES ($k, $v)", { $k: k, $v: v });
  const base: Record<string, unknown> = {
    "plugin:path|resolve_directory": "/data",
    "plugin:path|join": "/data/glyphtide.db",
    initialize_ocr: null,
    has_saas_api_key: false,
    get_default_paths: { tesseract: null, pandoc: null, argos: null, explorer: null },
    get_downloads_path: null,
    get_default_explorer_command: "xdg-open",
    is_native_ocr_available: false,
    get_pandoc_formats: ["html", "docx"],
    get_pandoc_input_formats: ["markdown"],
    get_cli_diagnostics: { pandoc: null, argos: null, tesseract: null, warnings: [] },
    read_image_as_base64: "data:image/png;base64,AAAA",
    ...answers,
  };
  const ipc = installFakeIpc(async (cmd, args) => {
    if (cmd.startsWith("plugin:sql|")) return sql.handle(cmd, args);
    const a = base[cmd];
    return typeof a === "function" ? (a as (x: unknown) => unknown)(args) : a;
  });
  const h = mount();
  await h.started;
  await flush();
  return { ...h, ipc, sql };
}
