// A stand-in for the window's bridge in unit tests: every call waits until the test settles it.
import { useBridge, type windowBridge } from "../../lib/bridge";

export interface pendingCall {
  method: string;
  args: unknown[];
  resolve(answer: unknown): void;
  reject(failure: unknown): void;
}

export function fakeWindow() {
  const calls: pendingCall[] = [];
  const app = new Proxy({} as windowBridge["app"], {
    get: (_, method: string) => (...args: unknown[]) =>
      new Promise((resolve, reject) => calls.push({ method, args, resolve, reject })),
  });
  const clipboard: string[] = [];
  // Set `refuses` to have the clipboard turn texts down.
  const shell = { refuses: false };
  const setClipboardText = async (text: string) => (shell.refuses ? false : (clipboard.push(text), true));
  useBridge({ app, shell: { setClipboardText } });
  // The oldest unsettled call of `method`.
  const take = (method: string): pendingCall => {
    const at = calls.findIndex((one) => one.method === method);
    if (at < 0) throw new Error(`no pending ${method} call among ${calls.map((one) => one.method).join(", ")}`);
    return calls.splice(at, 1)[0];
  };
  return { calls, take, clipboard, shell };
}

// Lets every settled promise run its continuations.
export const settle = () => new Promise((done) => setTimeout(done, 0));
