import { describe, expect, it } from "vitest";

import { valueSlots } from "./value_slots";

// Places `before`, then `after` (with `pinned`), and answers the slots of the second placing.
function slotsAfter(before: (string | null)[], after: (string | null)[], pinned?: string | null): number[] {
  const slots = new valueSlots<string | null>();
  slots.place(before, (value) => value);
  return slots.place(after, (value) => value, pinned).map((one) => one.slot);
}

describe("valueSlots", () => {
  it.each([
    { case: "rows take the drawn slots in order, whatever values they hold", before: ["a", "b", "c"], after: ["c", "a", "b"], pinned: undefined, slots: [0, 1, 2] },
    { case: "values that come in take the slots where they stand", before: ["a", "b", "c", "d"], after: ["x", "b", "y", "d"], pinned: undefined, slots: [0, 1, 2, 3] },
    { case: "values beyond the drawn rows get new slots", before: ["a", "b"], after: ["x", "y", "z"], pinned: undefined, slots: [0, 1, 2] },
    { case: "a shorter list keeps the first slots", before: ["a", "b", "c"], after: ["x"], pinned: undefined, slots: [0] },
    { case: "the focused value's slot is not handed on when it leaves", before: ["a", "b", "c"], after: ["x", "y", "z"], pinned: "a", slots: [1, 2, 3] },
    { case: "the focused value keeps its slot wherever it now stands", before: ["a", "b", "c"], after: ["x", "a", "y"], pinned: "a", slots: [1, 0, 2] },
    { case: "a focused value that was not drawn is placed like any other", before: ["a", "b"], after: ["q", "a"], pinned: "q", slots: [0, 1] },
    { case: "null is a value like any other", before: [null, "a"], after: ["a", null], pinned: null, slots: [1, 0] },
  ])("$case", ({ before, after, pinned, slots }) => {
    expect(slotsAfter(before, after, pinned)).toEqual(slots);
  });

  it("never gives two drawn values one slot, over many placings", () => {
    const slots = new valueSlots<string>();
    const lists = [["a", "b", "c"], ["c", "d"], ["e", "f", "g", "h"], ["h", "a"], ["b", "c", "d", "e", "f"]];
    for (const [at, list] of lists.entries()) {
      const placed = slots.place(list, (value) => value, at % 2 ? list[0] : "gone");
      expect(new Set(placed.map((one) => one.slot)).size).toBe(list.length);
      expect(placed.map((one) => one.row)).toEqual(list);
    }
  });

  it("answers the same entries for rows placed again unchanged, and new ones for rows that changed", () => {
    const slots = new valueSlots<string>();
    const rows = [{ value: "a" }, { value: "b" }];
    const first = slots.place(rows, (row) => row.value);
    const again = slots.place([...rows, { value: "c" }], (row) => row.value);
    expect(again.slice(0, 2)).toEqual(first);
    expect(again[0]).toBe(first[0]);
    expect(again[1]).toBe(first[1]);
    const recounted = slots.place([{ value: "a" }, rows[1]], (row) => row.value);
    expect(recounted[0]).not.toBe(first[0]);
    expect(recounted[1]).toBe(first[1]);
  });

  it("tells which value the last placing drew at an index", () => {
    const slots = new valueSlots<string>();
    slots.place(["a", "b"], (value) => value);
    slots.place(["b", "c"], (value) => value);
    expect([slots.valueAt(0), slots.valueAt(1), slots.valueAt(2)]).toEqual(["b", "c", undefined]);
  });
});
