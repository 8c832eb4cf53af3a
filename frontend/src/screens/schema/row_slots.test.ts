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

const slotsBy = (placed: { row: treeRow; slot: string }[]) => Object.fromEntries(placed.map(({ row, slot }) => [row.key, slot]));

describe("row slots", () => {
  it("keeps the slots of rows that stay, hands those of rows that left to rows that came, and never shares one", () => {
    const slots = new rowSlots();
    const first = slotsBy(slots.place(["a", "b", "c"].map(tableRow)));
    const next = slots.place(["b", "x", "c", "y"].map(tableRow));
    const second = slotsBy(next);
    expect(second["local/demo/b"]).toBe(first["local/demo/b"]);
    expect(second["local/demo/c"]).toBe(first["local/demo/c"]);
    // One of the two new rows takes the slot "a" left; the other needs a new one.
    expect([second["local/demo/x"], second["local/demo/y"]]).toContain(first["local/demo/a"]);
    expect(new Set(next.map(({ slot }) => slot)).size).toBe(4);
  });

  it("names servers and databases by their own key, apart from any table's slot, even a server named like a slot", () => {
    const slots = new rowSlots();
    slots.place([serverRow("local"), databaseRow, tableRow("a")]);
    const placed = slots.place([serverRow("#0"), serverRow("local"), databaseRow, tableRow("b")]);
    expect(placed.map(({ slot }) => slot)).toEqual(["=#0", "=local", "=local/demo", "#0"]);
  });

  it("does not hand on the slot of the focused row when it leaves", () => {
    const slots = new rowSlots();
    const first = slotsBy(slots.place(["a", "b"].map(tableRow)));
    const second = slotsBy(slots.place(["b", "c"].map(tableRow), "local/demo/a"));
    expect(second["local/demo/c"]).not.toBe(first["local/demo/a"]);
    expect(second["local/demo/c"]).not.toBe(first["local/demo/b"]);
  });
});
