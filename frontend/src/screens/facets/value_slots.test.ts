import { describe, expect, it } from "vitest";

import { valueSlots, type slotted } from "./value_slots";

// Places `before`, then `after` (with the row at index `pinned` focused), and answers the slots of the second placing.
function slotsAfter(before: (string | null)[], after: (string | null)[], pinned?: number): number[] {
  const slots = new valueSlots<string | null>();
  slots.place(before, (value) => value);
  return slots.place(after, (value) => value, pinned).map((one) => one.slot);
}

interface row {
  value: string;
  count: number;
}
const rowsOf = (text: string): row[] => text.split(" ").filter(Boolean).map((one) => ({ value: one.split(":")[0], count: Number(one.split(":")[1] ?? 1) }));
const sameRow = (drawn: row, next: row) => drawn.value === next.value && drawn.count === next.count;
const shown = (placed: slotted<row>[]) => placed.map((one) => `${one.row.value}:${one.row.count}`).join(" ");

// Draws `before` in full, then places `after` with `budget` until nothing waits, the row drawn at `focused`
// keeping the focus; answers what each placing shows and what the focused row shows.
function paced(before: string, after: string, budget: number, focused?: number) {
  const slots = new valueSlots<string>();
  let drawn = slots.place(rowsOf(before), (one) => one.value);
  const focus = focused === undefined ? undefined : drawn[focused].slot;
  const rows = rowsOf(after);
  const steps: string[] = [];
  const underFocus: string[] = [];
  for (let pass = 0; pass < 20; pass++) {
    const pinned = drawn.findIndex((one) => one.slot === focus);
    const placed = slots.place(rows, (one) => one.value, pinned < 0 ? undefined : pinned, budget, sameRow);
    underFocus.push(placed.find((one) => one.slot === focus)?.row.value ?? "");
    const made = placed.filter((one) => !drawn.includes(one)).length;
    const gone = drawn.filter((one) => !placed.some((other) => other.slot === one.slot)).length;
    expect(made + gone, `changes of pass ${pass}`).toBeLessThanOrEqual(budget);
    expect(new Set(placed.map((one) => one.slot)).size).toBe(placed.length);
    steps.push(shown(placed));
    drawn = placed;
    if (!slots.pending) return { steps, underFocus };
  }
  throw new Error(`still waiting after 20 placings: ${steps.join(" | ")}`);
}

describe("valueSlots", () => {
  it.each([
    { case: "rows take the drawn slots in order, whatever values they hold", before: ["a", "b", "c"], after: ["c", "a", "b"], pinned: undefined, slots: [0, 1, 2] },
    { case: "values that come in take the slots where they stand", before: ["a", "b", "c", "d"], after: ["x", "b", "y", "d"], pinned: undefined, slots: [0, 1, 2, 3] },
    { case: "values beyond the drawn rows get new slots", before: ["a", "b"], after: ["x", "y", "z"], pinned: undefined, slots: [0, 1, 2] },
    { case: "a shorter list keeps the first slots", before: ["a", "b", "c"], after: ["x"], pinned: undefined, slots: [0] },
    { case: "the focused row's slot is not handed on when its value leaves", before: ["a", "b", "c"], after: ["x", "y", "z"], pinned: 0, slots: [1, 2, 3] },
    { case: "the focused row's value keeps its slot wherever it now stands", before: ["a", "b", "c"], after: ["x", "a", "y"], pinned: 0, slots: [1, 0, 2] },
    { case: "a focus on no drawn row pins nothing", before: ["a", "b"], after: ["q", "a"], pinned: 5, slots: [0, 1] },
    { case: "null is a value like any other", before: [null, "a"], after: ["a", null], pinned: 0, slots: [1, 0] },
  ])("$case", ({ before, after, pinned, slots }) => {
    expect(slotsAfter(before, after, pinned)).toEqual(slots);
  });

  it("never gives two drawn values one slot, over many placings", () => {
    const slots = new valueSlots<string>();
    const lists = [["a", "b", "c"], ["c", "d"], ["e", "f", "g", "h"], ["h", "a"], ["b", "c", "d", "e", "f"]];
    for (const [at, list] of lists.entries()) {
      const placed = slots.place(list, (value) => value, at % 2 ? 0 : undefined);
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

  it.each([
    { case: "a new list changes the first rows that differ, the rest a budget a placing", before: "a b c d e", after: "v w x y z", budget: 2, steps: ["v:1 w:1 c:1 d:1 e:1", "v:1 w:1 x:1 y:1 e:1", "v:1 w:1 x:1 y:1 z:1"] },
    { case: "rows showing the same value and count take none of the budget", before: "a b c d e", after: "a b:7 c d e:9", budget: 1, steps: ["a:1 b:7 c:1 d:1 e:1", "a:1 b:7 c:1 d:1 e:9"] },
    { case: "rows not drawn yet come in order", before: "a", after: "a b c d e", budget: 2, steps: ["a:1 b:1 c:1", "a:1 b:1 c:1 d:1 e:1"] },
    { case: "rows to go stay at the end and leave the last first", before: "a b c d e", after: "x", budget: 2, steps: ["x:1 b:1 c:1 d:1", "x:1 b:1", "x:1"] },
    { case: "an unchanged list asks for nothing more", before: "a b", after: "a b", budget: 0, steps: ["a:1 b:1"] },
  ])("$case", ({ before, after, budget, steps }) => {
    expect(paced(before, after, budget).steps).toEqual(steps);
  });

  it.each([
    { case: "waiting for its change, it keeps showing its value", after: "x c:5 y z", steps: ["x:1 c:1 b:1 d:1", "x:1 c:5 b:1 d:1", "x:1 c:5 y:1 d:1", "x:1 c:5 y:1 z:1"], underFocus: ["c", "c", "c", "c"] },
    { case: "when its value leaves, it goes and no other value takes it", after: "w x y", steps: ["w:1 b:1 d:1 c:1", "w:1 x:1 d:1 c:1", "w:1 x:1 y:1 c:1", "w:1 x:1 y:1"], underFocus: ["c", "c", "c", ""] },
  ])("a focused row (c of a b c d), a change a placing: $case", ({ after, steps, underFocus }) => {
    expect(paced("a b c d", after, 1, 2)).toEqual({ steps, underFocus });
  });
});
