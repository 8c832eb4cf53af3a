import { afterEach, describe, expect, it } from "vitest";

import { call, failureText, setClipboardText, useBridge, type windowBridge } from "./bridge";

// A stand-in for the window: each method answers through a promise the test settles by hand.
function fakeWindow() {
  const calls: { method: string; args: unknown[]; resolve: (v: unknown) => void; reject: (r: unknown) => void }[] = [];
  const clipboard: string[] = [];
  let clipboardWorks = true;
  const app = new Proxy({} as windowBridge["app"], {
    get: (_, method: string) =>
      method === "Missing"
        ? undefined
        : (...args: unknown[]) =>
            new Promise((resolve, reject) => calls.push({ method, args, resolve, reject })),
  });
  const bridge: windowBridge = {
    app,
    shell: {
      setClipboardText: async (text: string) => {
        if (!clipboardWorks) throw new Error("no clipboard");
        clipboard.push(text);
        return true;
      },
    },
  };
  return {
    bridge,
    calls,
    clipboard,
    breakClipboard: () => {
      clipboardWorks = false;
    },
  };
}

afterEach(() => useBridge(undefined));

describe("call", () => {
  it("passes the arguments in order and resolves with the decoded answer", async () => {
    const fake = fakeWindow();
    useBridge(fake.bridge);
    const answer = call<{ rows: number }>("Rows", { server: "local" }, 7);
    expect(fake.calls).toHaveLength(1);
    expect(fake.calls[0].method).toBe("Rows");
    expect(fake.calls[0].args).toEqual([{ server: "local" }, 7]);
    fake.calls[0].resolve({ rows: 3 });
    await expect(answer).resolves.toEqual({ rows: 3 });
  });

  it("settles each call with its own answer when they finish out of order", async () => {
    const fake = fakeWindow();
    useBridge(fake.bridge);
    const first = call("Tables", "a");
    const second = call("Tables", "b");
    const third = call("Version");
    fake.calls[2].resolve("v1");
    fake.calls[0].reject("no server \"a\" in the config");
    fake.calls[1].resolve([{ name: "t" }]);
    await expect(third).resolves.toBe("v1");
    await expect(first).rejects.toBe("no server \"a\" in the config");
    await expect(second).resolves.toEqual([{ name: "t" }]);
  });

  it.each([
    ["a failure text", "Tables takes 1 argument (server), not 0", "Tables takes 1 argument (server), not 0"],
    ["an Error", new Error("cancelled by a newer ask"), "cancelled by a newer ask"],
    ["anything else", 42, "42"],
  ])("rejects with the text when the window rejects with %s", async (_, reason, text) => {
    const fake = fakeWindow();
    useBridge(fake.bridge);
    const answer = call("Tables");
    fake.calls[0].reject(reason);
    await expect(answer).rejects.toBe(text);
  });

  it("rejects with a text when the window offers no such method", async () => {
    useBridge(fakeWindow().bridge);
    await expect(call("Missing")).rejects.toBe('no method "Missing" in the window');
  });

  it("rejects with a text when the page runs outside the window", async () => {
    await expect(call("Version")).rejects.toMatch(/outside the window/);
  });
});

describe("setClipboardText", () => {
  it("answers yes when the window took the text", async () => {
    const fake = fakeWindow();
    useBridge(fake.bridge);
    await expect(setClipboardText("a\tb\n")).resolves.toBe(true);
    expect(fake.clipboard).toEqual(["a\tb\n"]);
  });

  it("answers no when the window fails or is absent", async () => {
    const fake = fakeWindow();
    fake.breakClipboard();
    useBridge(fake.bridge);
    await expect(setClipboardText("x")).resolves.toBe(false);
    useBridge(undefined);
    await expect(setClipboardText("x")).resolves.toBe(false);
  });
});

describe("failureText", () => {
  it("keeps a text as it is", () => {
    expect(failureText("no server \"x\" in the config")).toBe("no server \"x\" in the config");
  });
});
