// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Tests resolve "svelte" to its server build; the components run in the page, with the client's.
vi.mock("svelte", () => import("../../node_modules/svelte/src/index-client.js"));
vi.mock("svelte/internal/init-operations", () => import("../../node_modules/svelte/src/internal/init-operations.js"));

import { flushSync, mount, unmount } from "svelte";

import AskProgress from "./AskProgress.svelte";
import StatusBar from "./StatusBar.svelte";
import { call, useBridge } from "../lib/bridge";
import type { Progress } from "../lib/records";
import { longAfter, pollEvery } from "../lib/state/progress.svelte";
import { fakeWindow } from "../screens/browser/fake_window";

let window: ReturnType<typeof fakeWindow>;
let shown: ReturnType<typeof mount>[] = [];

const report = (purpose: string, rows: number, total: number): Progress => ({ purpose, server: "local", rows, total, bytes: rows * 8, elapsed_ms: 400 });

beforeEach(() => {
  vi.useFakeTimers();
  window = fakeWindow();
  shown = [mount(StatusBar, { target: document.body }), mount(AskProgress, { target: document.body, props: { purpose: "count", label: "the count" } })];
});
afterEach(() => {
  for (const one of shown) unmount(one);
  document.body.replaceChildren();
  useBridge(undefined);
  vi.useRealTimers();
});

const bar = () => document.querySelector('[role="progressbar"][aria-label="progress of the count"]');
const indicator = () => document.querySelector('[aria-label="running"]')?.textContent ?? "";

async function elapse(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  flushSync();
}

describe("a long ask's progress", () => {
  it("shows the server's rows read of rows to read once the ask runs long, and goes when it answers", async () => {
    const counted = call<number>("Count", {}, 1);
    await elapse(longAfter - 1);
    expect(bar()).toBeNull();
    expect(window.calls.some((one) => one.method === "Progress")).toBe(false);

    await elapse(1);
    expect(bar()?.getAttribute("aria-valuetext")).toBe("running");
    expect(indicator()).toBe("querying count");
    window.take("Progress").resolve([report("count", 12_345_678, 100_000_000), report("rows", 10, 0)]);
    await elapse(0);
    expect(bar()?.getAttribute("aria-valuetext")).toBe("12.3 M of 100 M rows");
    expect(bar()?.getAttribute("aria-valuenow")).toBe("12");
    expect(bar()?.textContent).toContain("12.3 M of 100 M rows");

    // Asked again while it runs; the next report replaces the last.
    await elapse(pollEvery);
    window.take("Progress").resolve([report("count", 87_000_000, 100_000_000)]);
    await elapse(0);
    expect(bar()?.getAttribute("aria-valuetext")).toBe("87 M of 100 M rows");

    window.take("Count").resolve(100_000_000);
    await counted;
    await elapse(0);
    expect(bar()).toBeNull();
    expect(indicator()).toBe("");
    await elapse(pollEvery * 3);
    expect(window.calls.filter((one) => one.method === "Progress")).toHaveLength(0);
  });

  it("shows nothing for an ask that answers within the time", async () => {
    const counted = call<number>("Count", {}, 1);
    await elapse(longAfter / 2);
    window.take("Count").resolve(5);
    await counted;
    await elapse(longAfter * 2);
    expect(bar()).toBeNull();
    expect(window.calls).toHaveLength(0);
  });

  it("keeps showing the newer ask of a purpose when a superseded one settles", async () => {
    const older = call<number>("Count", {}, 1).catch(() => undefined);
    await elapse(longAfter);
    const newer = call<number>("Count", {}, 2);
    await elapse(longAfter);
    window.take("Count").reject("cancelled by a newer ask");
    await older;
    await elapse(0);
    expect(bar()).not.toBeNull();
    expect(indicator()).toBe("querying count");
    window.take("Count").resolve(3);
    await newer;
    await elapse(0);
    expect(bar()).toBeNull();
  });
});
