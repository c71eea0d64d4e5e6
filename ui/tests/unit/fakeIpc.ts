// A fake native side for tests that run the page's code in jsdom.

import type { Database as SqlDb } from "sql.js";
import initSqlJs from "sql.js/dist/sql-wasm.js";

type Handler = (cmd: string, args: Record<string, unknown>) => unknown;

export interface FakeIpc {
  calls: { cmd: string; args: Record<string, unknown> }[];
  emit(event: string, payload: unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
}

export function installFakeIpc(handler: Handler, os: string | null = "linux"): FakeIpc {
  const listeners = new Map<number, { event: string; fn: (p: unknown) => void }>();
  let nextId = 1;
  const calls: FakeIpc["calls"] = [];
  window.__GLYPHTIDE_IPC__ = {
    async invoke(cmd: string, args?: unknown) {
      const a = (args ?? {}) as Record<string, unknown>;
      calls.push({ cmd, args: a });
      return await handler(cmd, a);
    },
    async listen(event, fn) {
      const id = nextId++;
      listeners.set(id, { event, fn });
      return id;
    },
    async unlisten(_e, id) {
      listeners.delete(id);
    },
    ...(os ? { os: { type: os, platform: os, arch: "x86_64", family: "unix", version: "12" } } : {}),
  };
  return {
    calls,
    emit(event, payload) {
      for (const l of listeners.values()) if (l.event === event) l.fn(payload);
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
}

const SQL = await initSqlJs();

/** The SQL plug-in on an in-memory sql.js database; parameters bound by name. */
export function sqlPlugin(): { db: SqlDb; handle: (cmd: string, args: Record<string, unknown>) => unknown } {
  const db = new SQL.Database();
  const bind = (values: unknown) => Object.fromEntries(((values as unknown[]) ?? []).map((v, i) => [`$${i + 1}`, v as never]));
  return {
    db,
    handle(cmd, args) {
      if (cmd === "plugin:sql|load") return args.db;
      if (cmd === "plugin:sql|execute") {
        db.run(String(args.query), bind(args.values));
        return [db.getRowsModified(), db.exec("SELECT last_insert_rowid()")[0].values[0][0]];
      }
      if (cmd === "plugin:sql|select") {
        const stmt = db.prepare(String(args.query));
        stmt.bind(bind(args.values));
        const rows: Record<string, unknown>[] = [];
        while (stmt.step()) rows.push(stmt.getAsObject());
        stmt.free();
        return rows;
      }
      throw `unknown ${cmd}`;
    },
  };
}

/** Lets every pending promise callback run. */
export async function flush(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Every order of the items. */
export function permutations<T>(items: readonly T[]): T[][] {
  if (items.length <= 1) return [items.slice()];
  return items.flatMap((x, i) => permutations([...items.slice(0, i), ...items.slice(i + 1)]).map((rest) => [x, ...rest]));
}
