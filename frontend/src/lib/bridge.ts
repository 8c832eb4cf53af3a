// The page's one way into the backend. The window defines `window.tallowmere` before the page runs:
// `app` holds every bound method as an async function (JSON in, decoded JSON out), `shell` the window's
// own functions. Every screen calls through here, so the rules live in one place: a call resolves with
// the method's decoded result or rejects with the backend's failure text, a plain string.

type boundFunction = (...args: unknown[]) => Promise<unknown>;

// What the window offers under its global object; unit tests install a fake of the same shape.
export interface windowBridge {
  app: Record<string, boundFunction | undefined>;
  shell: {
    setClipboardText(text: string): Promise<boolean>;
  };
}

let installed: windowBridge | undefined;

// Replaces the window's bridge (unit tests); `undefined` goes back to the window's own.
export function useBridge(bridge: windowBridge | undefined): void {
  installed = bridge;
}

function current(): windowBridge | undefined {
  return installed ?? (globalThis as { tallowmere?: windowBridge }).tallowmere;
}

// The text of a failure, whatever shape it reached the page in.
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

// Told of every call as it starts; the function it answers, if any, runs when that call settles.
export type callWatcher = (method: string, args: unknown[]) => (() => void) | undefined;

let watcher: callWatcher | undefined;

// Sets the one watcher of calls (`undefined` for none).
export function watchCalls(next: callWatcher | undefined): void {
  watcher = next;
}

// Calls the bound method `method` with one JSON value per parameter.
export async function call<T>(method: string, ...args: unknown[]): Promise<T> {
  const bridge = current();
  if (!bridge) throw "the page runs outside the window: no backend to call";
  const bound = bridge.app[method];
  if (typeof bound !== "function") throw `no method "${method}" in the window`;
  const settled = watcher?.(method, args);
  try {
    return (await bound(...args)) as T;
  } catch (failure) {
    throw failureText(failure);
  } finally {
    settled?.();
  }
}

// Puts `text` on the clipboard; answers whether it got there.
export async function setClipboardText(text: string): Promise<boolean> {
  const bridge = current();
  if (!bridge) return false;
  try {
    return (await bridge.shell.setClipboardText(text)) === true;
  } catch {
    return false;
  }
}
