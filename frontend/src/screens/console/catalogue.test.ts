import { describe, expect, test } from "vitest";

import type { Column, Table } from "../../lib/records";
import { columnEntries, groupColumns, namedColumns, sameCatalogue, schemaNamespace, tablesNamed } from "./catalogue";

describe("names of tables in a statement", () => {
  test.each([
    ["a plain name", "SELECT  FROM events", [["events"]]],
    ["a dotted name", "SELECT count() FROM demo.events WHERE ", [["demo", "events"]]],
    ["keywords in any case", "select * from demo.users u join Demo.events e on", [["demo", "users"], ["Demo", "events"]]],
    ["backquoted parts", "SELECT * FROM `my db`.`odd\\`name`", [["my db", "odd`name"]]],
    ["double-quoted parts", 'SELECT * FROM "demo"."events"', [["demo", "events"]]],
    ["insert into, update, table", "INSERT INTO a.b SELECT * FROM c; ALTER TABLE d UPDATE x = 1", [["a", "b"], ["c"], ["d"], ["x"]]],
    ["a dot still being typed", "SELECT count() FROM demo.", [["demo"]]],
    ["a table function", "SELECT * FROM numbers(10)", [["numbers"]]],
    ["a subquery", "SELECT * FROM (SELECT id FROM demo.users)", [["demo", "users"]]],
    ["names inside strings and comments are no names", "SELECT 'from x' -- join y\n/* into z */ # table w\nFROM t", [["t"]]],
    ["a keyword with nothing after it", "SELECT 1 FROM", []],
    ["a keyword inside a longer word", "SELECT fromage, joined FROM t", [["t"]]],
  ])("%s", (_, statement, expected) => {
    expect(tablesNamed(statement)).toEqual(expected);
  });
});

const column = (database: string, table: string, name: string, type = "String"): Column => ({ database, table, name, type, kind: "category", facet: false });
const columns = groupColumns([
  column("demo", "events", "event_id", "UInt64"),
  column("demo", "events", "user_id", "UInt32"),
  column("demo", "users", "user_id", "UInt64"),
  column("demo", "users", "name"),
  column("other", "events", "payload"),
]);

describe("columns of the named tables", () => {
  test.each([
    ["a database's table", [["demo", "events"]], ["event_id:UInt64", "user_id:UInt32"]],
    ["a table of that name in every database", [["events"]], ["event_id:UInt64", "user_id:UInt32", "payload:String"]],
    ["each column name once", [["demo", "events"], ["demo", "users"]], ["event_id:UInt64", "user_id:UInt32", "name:String"]],
    ["an unknown table", [["demo", "nothing"]], []],
    ["a database alone names no table", [["demo"]], []],
    ["three parts name nothing", [["a", "demo", "events"]], []],
  ])("%s", (_, names, expected) => {
    expect(namedColumns(names, columns).map((one) => `${one.name}:${one.type}`)).toEqual(expected);
  });

  test("entries carry the type and rank above others", () => {
    expect(columnEntries([column("demo", "users", "name")])).toEqual([{ label: "name", type: "property", detail: "String", boost: 50 }]);
  });
});

describe("the schema namespace", () => {
  test("databases hold tables with their engine, tables hold columns with their type", () => {
    const tables: Table[] = [
      { database: "demo", name: "events", engine: "MergeTree", rows: 10, bytes: 100 },
      { database: "demo", name: "empty", engine: "Memory", rows: null, bytes: null },
      { database: "other", name: "events", engine: "Log", rows: null, bytes: null },
    ];
    expect(schemaNamespace(tables, columns)).toEqual({
      demo: {
        self: { label: "demo", type: "namespace", detail: "database" },
        children: {
          events: {
            self: { label: "events", type: "type", detail: "MergeTree" },
            children: [
              { label: "event_id", type: "property", detail: "UInt64" },
              { label: "user_id", type: "property", detail: "UInt32" },
            ],
          },
          empty: { self: { label: "empty", type: "type", detail: "Memory" }, children: [] },
        },
      },
      other: {
        self: { label: "other", type: "namespace", detail: "database" },
        children: { events: { self: { label: "events", type: "type", detail: "Log" }, children: [{ label: "payload", type: "property", detail: "String" }] } },
      },
    });
  });
});

describe("whether a new listing changes what the editor completes", () => {
  const table = (name: string, rows: number | null = 1, engine = "MergeTree", database = "demo"): Table => ({ database, name, engine, rows, bytes: rows });
  const listed = [table("events"), table("users")];
  test.each([
    ["the same listing", [table("events"), table("users")], true],
    ["other row counts and sizes", [table("events", 500), table("users", null)], true],
    ["a table more", [table("events"), table("users"), table("scratch")], false],
    ["a table less", [table("events")], false],
    ["a renamed table", [table("events"), table("people")], false],
    ["another engine", [table("events"), table("users", 1, "Memory")], false],
    ["another database", [table("events"), table("users", 1, "MergeTree", "other")], false],
  ])("%s", (_, next, same) => {
    expect(sameCatalogue(listed, next)).toBe(same);
  });
});
