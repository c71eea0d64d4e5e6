import { beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsStore, SQL } from "../../src/store/settingsStore";
import { deferred, flush, installFakeIpc, sqlPlugin } from "./fakeIpc";

const DIR = "/home/u/.local/share/com.brasmoor.glyphtide";

function dbBackedIpc() {
  const sql = sqlPlugin();
  const ipc = installFakeIpc((cmd, args) => {
    if (cmd === "plugin:path|resolve_directory") return DIR;
    if (cmd === "plugin:path|join") return (args.paths as string[]).join("/");
    return sql.handle(cmd, args);
  });
  return { sql, ipc };
}

beforeEach(() => {
  SettingsStore.resetForTests();
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

describe("SettingsStore", () => {
  it("opens the local-data database once for concurrent first callers and creates both tables", async () => {
    const { sql, ipc } = dbBackedIpc();
    const store = SettingsStore.getInstance();
    await Promise.all([store.loadSettings(), store.getSetting("x"), store.getDb(), store.saveSetting("a", "1")]);
    expect(ipc.callsOf("plugin:sql|load")).toEqual([{ db: `sqlite:${DIR}/glyphtide.db` }]);
    expect(ipc.callsOf("plugin:sql|execute").slice(0, 2).map((a) => a.query)).toEqual([SQL.createSettings, SQL.createRecords]);
    const tables = sql.db.exec("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name")[0].values.flat();
    expect(tables).toEqual(["ocr_records", "settings"]);
  });

  it("falls back to the project database when the folder cannot be resolved", async () => {
    const sql = sqlPlugin();
    const ipc = installFakeIpc((cmd, args) => {
      if (cmd === "plugin:path|resolve_directory") throw "no data dir";
      return sql.handle(cmd, args);
    });
    await SettingsStore.getInstance().saveSetting("k", "v");
    expect(ipc.callsOf("plugin:sql|load")).toEqual([{ db: "sqlite:glyphtide.db" }]);
    expect(await SettingsStore.getInstance().getSetting("k")).toBe("v");
  });

  it("keeps writes in the order they were made, binding values as parameters", async () => {
    const { sql } = dbBackedIpc();
    const store = SettingsStore.getInstance();
    const evil = "x'); DROP TABLE settings; --";
    store.writeSetting("ocrEngine", "zeln");
    store.writeOverrideSetting("tesseractPath", true, evil);
    store.writeSetting("ocrEngine", "tesseract");
    store.writeOverrideSetting("tesseractPath", false, "ignored");
    store.writeSettingAsString("saasRequestTimeoutMs", 5000);
    store.writeOverrideSetting("pandocPath", true, evil);
    await store.flush();
    expect(await store.loadSettings()).toEqual({ ocrEngine: "tesseract", saasRequestTimeoutMs: "5000", pandocPath: evil });
    expect(sql.db.exec("SELECT count(*) FROM settings")[0].values[0][0]).toBe(3);
  });

  it("applies writes in order even when the database answers out of order", async () => {
    const sql = sqlPlugin();
    const slow = deferred<void>();
    let first = true;
    installFakeIpc(async (cmd, args) => {
      if (cmd === "plugin:path|resolve_directory") return DIR;
      if (cmd === "plugin:path|join") return (args.paths as string[]).join("/");
      if (cmd === "plugin:sql|execute" && String(args.query).startsWith("INSERT") && first) {
        first = false;
        await slow.promise;
      }
      return sql.handle(cmd, args);
    });
    const store = SettingsStore.getInstance();
    store.writeSetting("ocrEngine", "zeln");
    store.writeSetting("ocrEngine", "tesseract");
    await flush();
    slow.resolve();
    await store.flush();
    expect(await store.getSetting("ocrEngine")).toBe("tesseract");
  });

  it("uses prefixed local-storage items when the database cannot be opened", async () => {
    const ipc = installFakeIpc((cmd) => {
      if (cmd === "plugin:sql|load") throw "unable to open database file";
      if (cmd === "plugin:path|resolve_directory") return DIR;
      if (cmd === "plugin:path|join") return `${DIR}/glyphtide.db`;
      throw "unexpected";
    });
    localStorage.setItem("unrelated", "1");
    localStorage.setItem("vzk_setting:disableHistory", "true");
    const store = SettingsStore.getInstance();
    await store.saveSetting("ocrEngine", "zeln");
    expect(store.useLocal).toBe(true);
    expect(localStorage.getItem("vzk_setting:ocrEngine")).toBe("zeln");
    expect(await store.loadSettings()).toEqual({ disableHistory: "true", ocrEngine: "zeln" });
    await store.deleteSetting("ocrEngine");
    expect(await store.getSetting("ocrEngine")).toBeNull();
    await expect(store.getDbHandle()).rejects.toThrow("DB unavailable");
    expect(ipc.callsOf("plugin:sql|load")).toHaveLength(1);
  });

  it("answers an empty map and null when statements fail", async () => {
    installFakeIpc((cmd, args) => {
      if (cmd === "plugin:path|resolve_directory") return DIR;
      if (cmd === "plugin:path|join") return (args.paths as string[]).join("/");
      if (cmd === "plugin:sql|load") return args.db;
      throw "disk I/O error";
    });
    const store = SettingsStore.getInstance();
    expect(await store.loadSettings()).toEqual({});
    expect(await store.getSetting("k")).toBeNull();
    await expect(store.saveSetting("k", "v")).resolves.toBeUndefined();
    expect(store.useLocal).toBe(false);
  });
});
