import { describe, expect, it } from "vitest";

import { rowSlots } from "./row_slots";
import type { treeRow } from "./schema_tree";

const tableRow = (name: string): treeRow => ({
  kind: "table",
  key: `local/demo/${name}`,
  server: "local",
  level: 3,
  table: { database: "demo", name, engine: "Memory", rows: 0, bytes: 0 },
});
const serverRow = (server: string): treeRow => ({ kind: "server", key: server, server, expanded: true, count: 1, failure: "" });
const databaseRow: treeRow = { kind: "database", key: "local/demo", server: "local", database: "demo", expanded: true, tables: 3, bytes: 0 };

type placed = { row: treeRow; slot: string }[];
const slotsBy = (rows: placed) => Object.fromEntries(rows.map(({ row, slot }) => [row.key.split("/").at(-1), slot]));
const slotList = (rows: placed) => rows.map(({ slot }) => slot);

describe("row slots", () => {
  it("while scrolling, keeps the slots of rows that stay and hands those of rows that left, in drawn order, to rows that came", () => {
    const slots = new rowSlots();
    const tree = ["a", "b", "c", "d", "e"].map(tableRow);
    const first = slotsBy(slots.place(tree.slice(0, 3), tree));
    const next = slots.place(tree.slice(2, 5), tree);
    expect(slotsBy(next)).toEqual({ c: first.c, d: first.a, e: first.b });
  });

  it("when the tree changes, hands the slots on in drawn order, so no drawn element moves, and makes new ones only for more rows", () => {
    const slots = new rowSlots();
    const before = slotList(slots.place(["a", "b", "c"].map(tableRow), []));
    const after = ["c", "x", "a", "y"].map(tableRow);
    const placed = slotList(slots.place(after, after));
    expect(placed.slice(0, 3)).toEqual(before);
    expect(new Set(placed).size).toBe(4);
  });

  it("keeps the focused row's slot with it when the tree changes, and never hands it to another table", () => {
    const slots = new rowSlots();
    const first = slotsBy(slots.place(["a", "b", "c"].map(tableRow), []));
    const moved = slots.place(["x", "a", "b"].map(tableRow), [], "local/demo/b");
    expect(slotsBy(moved).b).toBe(first.b);
    expect(new Set(slotList(moved)).size).toBe(3);
    const gone = slotsBy(slots.place(["y", "z"].map(tableRow), [], "local/demo/b"));
    expect(Object.values(gone)).not.toContain(first.b);
  });

  it("does not hand on the slot of the focused row when it scrolls away", () => {
    const slots = new rowSlots();
    const tree = ["a", "b", "c"].map(tableRow);
    const first = slotsBy(slots.place(tree.slice(0, 2), tree));
    const second = slotsBy(slots.place(tree.slice(1, 3), tree, "local/demo/a"));
    expect(second.c).not.toBe(first.a);
    expect(second.b).toBe(first.b);
  });

  it("names servers and databases by their own key, apart from any table's slot, even a server named like a slot", () => {
    const slots = new rowSlots();
    slots.place([serverRow("local"), databaseRow, tableRow("a")], []);
    const placed = slots.place([serverRow("#0"), serverRow("local"), databaseRow, tableRow("b")], []);
    expect(slotList(placed)).toEqual(["=#0", "=local", "=local/demo", "#0"]);
  });
});
