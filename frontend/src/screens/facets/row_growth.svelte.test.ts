import { describe, expect, it, vi } from "vitest";

// Tests resolve "svelte" to its server build; the state classes need the client's.
vi.mock("svelte", () => import("../../../node_modules/svelte/src/index-client.js"));

import { firstSlice, nextSlice, rowGrowth } from "./row_growth.svelte";

// A growth whose frames run when the test says.
function stepped() {
  const steps: (() => void)[] = [];
  const growth = new rowGrowth((step) => steps.push(step));
  const frame = () => steps.shift()?.();
  return { growth, steps, frame };
}

const keys = (n: number, tag = "v") => Array.from({ length: n }, (_, at) => `${tag}${at}`);

describe("rowGrowth", () => {
  it("draws the first slice at once and a slice a frame after it, up to every row", () => {
    const { growth, steps, frame } = stepped();
    growth.follow(keys(200));
    const limits = [growth.limit];
    while (steps.length > 0) {
      frame();
      limits.push(growth.limit);
    }
    expect(firstSlice).toBeLessThan(200);
    expect(limits[0]).toBe(firstSlice);
    expect(limits.at(-1)).toBe(200);
    expect(limits.slice(1, -1).every((limit, at) => limit - limits[at] === nextSlice)).toBe(true);
  });

  it("keeps what is drawn for the same values again, and starts over for others", () => {
    const { growth, steps, frame } = stepped();
    growth.follow(keys(100));
    while (steps.length > 0) frame();
    growth.follow(keys(100));
    expect(growth.limit).toBe(100);
    expect(steps).toHaveLength(0);
    growth.follow(keys(100, "w"));
    expect(growth.limit).toBe(firstSlice);
    expect(steps).toHaveLength(1);
  });

  it("asks for no frame when the first slice holds every row, and none after it stops", () => {
    const { growth, steps, frame } = stepped();
    growth.follow(keys(firstSlice));
    expect(steps).toHaveLength(0);
    growth.follow(keys(150));
    growth.stop();
    frame();
    expect(growth.limit).toBe(firstSlice);
    expect(steps).toHaveLength(0);
  });
});
