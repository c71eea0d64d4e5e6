// The page's only door to the native side: command calls, event subscriptions and the
// operating-system information that the shell places in the page before it loads.

export interface OsInfo {
  type: string;
  platform: string;
  arch: string;
  family: string;
  version: string;
}

interface NativeIpc {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  os?: OsInfo;
}

declare global {
  interface Window {
    __GLYPHTIDE_IPC__?: NativeIpc;
  }
}

function ipc(): NativeIpc {
  const bridge = typeof window === "undefined" ? undefined : window.__GLYPHTIDE_IPC__;
  if (!bridge) throw new Error("Not running inside the glyphtide shell");
  return bridge;
}

/** True when the page runs inside the application shell. */
export function isInShell(): boolean {
  return typeof window !== "undefined" && !!window.__GLYPHTIDE_IPC__;
}

/**
 * Calls a native command. Resolves with its value; rejects with the native error text
 * (a plain string) or, outside the shell, with an Error.
 */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown> | ArrayBuffer | Uint8Array): Promise<T> {
  return (await ipc().invoke(cmd, args)) as T;
}

/** Subscribes to a native event; the answer is a function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = ipc();
  const id = await bridge.listen(event, (payload) => handler(payload as T));
  return () => {
    void bridge.unlisten(event, id).catch(() => undefined);
  };
}

/** The operating-system type ("linux", "windows", …); throws when it cannot be read. */
export function osType(): string {
  const os = ipc().os;
  if (!os || typeof os.type !== "string") throw new Error("Operating-system information is unavailable");
  return os.type;
}

/** Turns whatever a rejected call carried into its message text. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  try {
    return JSON.stringify(err) ?? String(err);
  } catch {
    return String(err);
  }
}
