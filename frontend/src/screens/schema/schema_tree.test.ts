import { describe, expect, it, vi } from "vitest";

import type { Table, View } from "../../lib/records";
import * as fuzzy from "../../lib/toolkit/fuzzy";
import { buildTree, copiedLine, engineWord, insertedName, readOpen, tableText, toggled, unlessSame, type treeInput } from "./schema_tree";

const table = (database: string, name: string, bytes: number | null = 100): Table => ({
  database,
  name,
  engine: "MergeTree",
  rows: 10,
  bytes,
});
const view = (id: string, database: string, tableName: string): View => ({
  id,
  server: "local",
  database,
  table: tableName,
  name: `view ${id}`,
  view: "{}",
});

function input(change: Partial<treeInput> = {}): treeInput {
  return {
    listings: [
      { server: "local", tables: [table("demo", "events"), table("demo", "users", null), table("", "loose")], failure: "" },
      { server: "other", tables: undefined, failure: "" },
    ],
    views: [view("a", "demo", "events")],
    open: ["local", "local/demo"],
    filter: "",
    ...change,
  };
}

const shape = (rows: ReturnType<typeof buildTree>) => rows.map((row) => `${row.kind}:${row.key}`);

describe("buildTree", () => {
  it("lists servers, databases in table order, tables with their saved views, and database-less tables one level up", () => {
    const rows = buildTree(input());
    expect(shape(rows)).toEqual([
      "server:local",
      "database:local/demo",
      "table:local/demo/events",
      "view:local/demo/events#a",
      "table:local/demo/users",
      "table:local//loose",
      "server:other",
    ]);
    const database = rows[1] as Extract<(typeof rows)[number], { kind: "database" }>;
    expect([database.tables, database.bytes]).toEqual([2, 100]);
    expect(rows.filter((row) => row.kind === "table").map((row) => (row as { level: number }).level)).toEqual([3, 3, 2]);
    expect(rows.at(-1)).toMatchObject({ count: undefined });
  });

  it("keeps closed nodes closed", () => {
    expect(shape(buildTree(input({ open: ["local"] })))).toEqual([
      "server:local",
      "database:local/demo",
      "table:local//loose",
      "server:other",
    ]);
  });

  it("while filtering, opens everything, leaves out servers without matches and counts only matching tables", () => {
    const rows = buildTree(input({ open: [], filter: "events" }));
    expect(shape(rows)).toEqual(["server:local", "database:local/demo", "table:local/demo/events", "view:local/demo/events#a"]);
    expect(rows[0]).toMatchObject({ count: 1 });
  });

  it("says so when a filter matches nothing", () => {
    expect(shape(buildTree(input({ filter: "nothing here" })))).toEqual(["nothing:nothing"]);
  });

  it("shows a failed listing's old tables under its failure row", () => {
    const failed = input({
      listings: [{ server: "local", tables: [table("demo", "events")], failure: "listing the tables failed: down" }],
    });
    expect(shape(buildTree(failed))).toEqual([
      "server:local",
      "failure:local!failure",
      "database:local/demo",
      "table:local/demo/events",
      "view:local/demo/events#a",
    ]);
  });
});

describe("filtering as the user types", () => {
  const many = Array.from({ length: 300 }, (_, at) => table(at % 3 ? "wide" : "narrow", `t_${String(at).padStart(4, "0")}`));
  const listings = [{ server: "local", tables: many, failure: "" }];
  const typed = (query: string, narrowing: boolean) =>
    shape(
      buildTree(
        input({
          listings,
          views: [],
          filter: query,
          narrow: narrowing,
        }),
      ),
    );

  it.each([
    [["w", "wi", "wide", "wide t", "wide t 01", "wide t 012"]],
    [["t 1", "t 12", "t", "n", "na", "narrow 0"]],
    [["wide 9", "", "wide 99", "zz", "zz1"]],
  ])("shows the same rows for each of %j as a filter typed afresh", (queries) => {
    for (const query of queries) expect(typed(query, true)).toEqual(typed(query, false));
  });

  it("hands on the same row for a table while its listing stays, filtered or not", () => {
    const build = (query: string) =>
      buildTree(input({ listings, views: [], open: ["local", "local/wide", "local/narrow"], filter: query, narrow: true }));
    const tableRows = (rows: ReturnType<typeof buildTree>) => new Map(rows.filter((row) => row.kind === "table").map((row) => [row.key, row]));
    const unfiltered = tableRows(build(""));
    for (const query of ["w", "wi", "wide 1", "t 2"]) {
      const filtered = tableRows(build(query));
      expect(filtered.size).toBeGreaterThan(0);
      for (const [key, row] of filtered) expect(row).toBe(unfiltered.get(key));
    }
  });

  it.each(["w", "wide 1", "t 2", "narrow t 00", "loc nar", "local wide t_0299", "l w t 2 9", "zz"])(
    "passes exactly the tables whose whole text matches %j",
    (query) => {
      const expected = many.filter((one) => fuzzy.fuzzyScore(query, tableText("local", one)) !== null).map((one) => `table:local/${one.database}/${one.name}`);
      expect(typed(query, false).filter((key) => key.startsWith("table:")).sort()).toEqual(expected.sort());
    },
  );

  it("looks only at the names of tables that passed the text it extends, and at none when the database's words take the filter whole", () => {
    const looked = vi.spyOn(fuzzy, "fuzzyRest");
    typed("narrow", true);
    expect(looked).not.toHaveBeenCalled();
    typed("narrow 01", true);
    expect(looked).toHaveBeenCalledTimes(100);
    looked.mockRestore();
  });
});

describe("copied lines", () => {
  it.each([
    ["a table with rows and size", { kind: "table", key: "k", server: "local", level: 3, table: { ...table("demo", "events", 1536), rows: 12345 } }, "events\t12,345\t1.5 KiB"],
    ["a view without rows or size", { kind: "table", key: "k", server: "local", level: 3, table: { database: "demo", name: "v", engine: "View", rows: null, bytes: null } }, "v\tview\t"],
    ["a saved view, without its remove button", { kind: "view", key: "k", server: "local", level: 4, view: view("a", "demo", "events") }, "view a"],
  ] as const)("copies %s as its cells' texts", (_, row, line) => {
    expect(copiedLine(row as Parameters<typeof copiedLine>[0])).toBe(line);
  });
});

describe("open list", () => {
  it.each([
    [["a", "b"], "a", true, ["b", "a"]],
    [["a", "b"], "a", false, ["b"]],
    [[], "c", true, ["c"]],
  ])("toggling %j at %s to %s gives %j", (open, key, expanded, expected) => {
    expect(toggled(open as string[], key as string, expanded as boolean)).toEqual(expected);
  });

  it.each([
    [null, []],
    ["not json", []],
    ['{"a":1}', []],
    ['["a", 2, "b"]', ["a", "b"]],
  ])("reads %j as %j", (stored, expected) => {
    expect(readOpen(stored)).toEqual(expected);
  });
});

describe("names", () => {
  it.each([
    ["demo", "events", "demo.events"],
    ["my db", "x", "`my db`.x"],
    ["_a1", "1abc", "_a1.`1abc`"],
    ["d", "we`ird\\", "d.`we\\`ird\\\\`"],
  ])("inserts %s and %s as %s", (database, name, expected) => {
    expect(insertedName(table(database, name))).toBe(expected);
  });

  it.each([
    ["View", "view"],
    ["MaterializedView", "mat view"],
    ["Dictionary", "dict"],
    ["Memory", "-"],
  ])("words the engine %s as %s", (engine, word) => {
    expect(engineWord(engine)).toBe(word);
  });
});

describe("unlessSame", () => {
  // One listing and one list of views throughout, as the page holds them between keystrokes.
  const { listings, views } = input();
  const build = (change: Partial<treeInput> = {}) => buildTree(input({ listings, views, ...change }));

  it("keeps the earlier rows when a new build holds the same rows, and takes the new ones when any row differs", () => {
    const first = build();
    expect(unlessSame(first, build())).toBe(first);
    for (const change of [{ open: ["local"] }, { filter: "events" }, { views: [] }, { listings: listings.slice(0, 1) }]) {
      const next = build(change);
      expect(unlessSame(first, next)).toBe(next);
    }
  });

  it("tells apart rows that differ only in a field", () => {
    const first = build();
    const counted = first.map((row) => (row.kind === "database" ? { ...row, bytes: row.bytes + 1 } : row));
    expect(unlessSame(first, counted)).toBe(counted);
  });
});
