// The page's settings store and the handle of its local database, opened through the shell's
// SQL plug-in; settings fall back to local storage when the database cannot be opened.

import { errorText, invoke } from "../bridge";
import { settingText } from "../lib/settingsCodec";

export const LOCAL_PREFIX = "vzk_setting:";
export const FALLBACK_DB_URL = "sqlite:glyphtide.db";

export const SQL = {
  createSettings: "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)",
  createRecords:
    "CREATE TABLE IF NOT EXISTS ocr_records (id INTEGER PRIMARY KEY AUTOINCREMENT, image_path TEXT, image_base64_thumbnail TEXT, ocr_result TEXT, engine_used TEXT, created_at INTEGER)",
  loadSettings: "SELECT key, value FROM settings",
  saveSetting: "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2",
  getSetting: "SELECT value FROM settings WHERE key = $1",
  deleteSetting: "DELETE FROM settings WHERE key = $1",
  loadHistory: "SELECT * FROM ocr_records ORDER BY created_at DESC LIMIT 50",
  /** The ids of the rows the history shows, in its order: what the list has to hold. */
  historyIds: "SELECT id FROM ocr_records ORDER BY created_at DESC LIMIT 50",
  insertRecord:
    "INSERT INTO ocr_records (image_path, image_base64_thumbnail, ocr_result, engine_used, created_at) VALUES ($1, $2, $3, $4, $5)",
  deleteRecord: "DELETE FROM ocr_records WHERE id = $1",
  clearRecords: "DELETE FROM ocr_records",
} as const;

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A database opened through the SQL plug-in. User data only ever travels in `values`. */
export class Database {
  constructor(readonly path: string) {}

  static async load(url: string): Promise<Database> {
    const id = await invoke<string>("plugin:sql|load", { db: url });
    return new Database(typeof id === "string" ? id : url);
  }

  async execute(query: string, values: unknown[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = (await invoke<[number, number]>("plugin:sql|execute", { db: this.path, query, values })) ?? [0, 0];
    return { rowsAffected, lastInsertId };
  }

  async select<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    return (await invoke<T[]>("plugin:sql|select", { db: this.path, query, values })) ?? [];
  }
}

let databaseUrl: Promise<string> | null = null;

/** The connection string of the page's database, computed once per page. */
export function resolveDatabaseUrl(): Promise<string> {
  databaseUrl ??= (async () => {
    try {
      const dir = await invoke<string>("plugin:path|resolve_directory", { directory: "AppLocalData" });
      const file = await invoke<string>("plugin:path|join", { paths: [dir, "glyphtide.db"] });
      return `sqlite:${file}`;
    } catch (err) {
      console.warn("Failed to resolve app data dir, falling back to project DB:", err);
      return FALLBACK_DB_URL;
    }
  })();
  return databaseUrl;
}

export class SettingsStore {
  private static instance: SettingsStore | null = null;

  db: Database | null = null;
  useLocal = false;
  /** The one opening of the database that every first caller waits for. */
  private opening: Promise<void> | null = null;
  /** Tail of the write queue: writes reach the database in the order they were made. */
  private writes: Promise<void> = Promise.resolve();

  static getInstance(): SettingsStore {
    SettingsStore.instance ??= new SettingsStore();
    return SettingsStore.instance;
  }

  /** Forgets the page's store and connection string; used by tests that start a page anew. */
  static resetForTests(): void {
    SettingsStore.instance = null;
    databaseUrl = null;
  }

  ensureDbOrFallback(): Promise<void> {
    if (this.db || this.useLocal) return Promise.resolve();
    this.opening ??= this.open();
    return this.opening;
  }

  private async open(): Promise<void> {
    let db: Database;
    try {
      const url = await resolveDatabaseUrl();
      db = await Database.load(url);
    } catch (err) {
      console.warn("Failed to load database, using localStorage fallback:", err);
      this.useLocal = true;
      return;
    }
    try {
      await db.execute(SQL.createSettings);
      await db.execute(SQL.createRecords);
    } catch (err) {
      console.warn("Failed to ensure database schema:", err);
    }
    this.db = db;
  }

  async getDb(): Promise<Database> {
    await this.ensureDbOrFallback();
    if (!this.db) throw new Error("DB unavailable");
    return this.db;
  }

  getDbHandle(): Promise<Database> {
    return this.getDb();
  }

  /** Waits for every write made so far. */
  flush(): Promise<void> {
    return this.writes;
  }

  private enqueue(op: () => Promise<void>): Promise<void> {
    const next = this.writes.then(op, op);
    this.writes = next.catch(() => undefined);
    return next;
  }

  async loadSettings(): Promise<Record<string, string>> {
    await this.ensureDbOrFallback();
    await this.flush();
    const out: Record<string, string> = {};
    if (this.useLocal) {
      try {
        for (let i = 0; i < localStorage.length; i++) {
          const key = localStorage.key(i);
          if (key === null || !key.startsWith(LOCAL_PREFIX)) continue;
          out[key.slice(LOCAL_PREFIX.length)] = localStorage.getItem(key) ?? "";
        }
      } catch {
        // a storage that cannot be walked yields what was gathered
      }
      return out;
    }
    try {
      const rows = await this.db!.select<{ key: string; value: string | null }>(SQL.loadSettings);
      for (const row of rows) out[row.key] = row.value ?? "";
      return out;
    } catch (err) {
      console.warn("Failed to load settings:", err);
      return {};
    }
  }

  saveSetting(key: string, value: string): Promise<void> {
    return this.enqueue(async () => {
      try {
        await this.ensureDbOrFallback();
        if (this.useLocal) localStorage.setItem(LOCAL_PREFIX + key, value);
        else await this.db!.execute(SQL.saveSetting, [key, value]);
      } catch (err) {
        console.warn(`Failed to save setting ${key}:`, errorText(err));
      }
    });
  }

  async getSetting(key: string): Promise<string | null> {
    try {
      await this.ensureDbOrFallback();
      await this.flush();
      if (this.useLocal) return localStorage.getItem(LOCAL_PREFIX + key);
      const rows = await this.db!.select<{ value: string | null }>(SQL.getSetting, [key]);
      return rows.length ? (rows[0].value ?? null) : null;
    } catch (err) {
      console.warn(`Failed to get setting ${key}:`, errorText(err));
      return null;
    }
  }

  deleteSetting(key: string): Promise<void> {
    return this.enqueue(async () => {
      try {
        await this.ensureDbOrFallback();
        if (this.useLocal) localStorage.removeItem(LOCAL_PREFIX + key);
        else await this.db!.execute(SQL.deleteSetting, [key]);
      } catch (err) {
        console.warn(`Failed to delete setting ${key}:`, errorText(err));
      }
    });
  }

  writeSetting(key: string, value: string): void {
    void this.saveSetting(key, value);
  }

  writeSettingAsString(key: string, value: boolean | number): void {
    void this.saveSetting(key, settingText(value));
  }

  writeOverrideSetting(key: string, enabled: boolean, value: string, deleteWhenOff = true): void {
    if (enabled) void this.saveSetting(key, value);
    else if (deleteWhenOff) void this.deleteSetting(key);
  }
}
