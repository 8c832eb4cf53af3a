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

describe("rowGrowth", () => {
  it("gives a new list the first slice and the same list the next slice, a list being new by identity", () => {
    const { growth } = stepped();
    const list = [1, 2];
    const budgets = [growth.budget(list), growth.budget(list), growth.budget([1, 2]), growth.budget(list)];
    expect(firstSlice).toBeLessThan(nextSlice);
    expect(budgets).toEqual([firstSlice, nextSlice, firstSlice, firstSlice]);
  });

  it("asks for one frame at a time, and for none once stopped", () => {
    const { growth, steps, frame } = stepped();
    growth.more();
    growth.more();
    expect(steps).toHaveLength(1);
    frame();
    growth.more();
    expect(steps).toHaveLength(1);
    growth.stop();
    frame();
    growth.more();
    expect(steps).toHaveLength(0);
  });
});
