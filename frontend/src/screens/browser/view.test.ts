import { describe, expect, it } from "vitest";

import { events, column } from "./test_fixtures";
import { freshView, layView, sortNote, timeColumn, type viewState } from "./view";
import type { Table } from "../../lib/records";

describe("the first sort of a table", () => {
  const table = (rows: number | null, sort: string[] | null): Table => ({ database: "demo", name: "events", engine: "MergeTree", rows, bytes: null, sort });
  it.each([
    ["a small table", table(1_000_000, ["event_type", "ts"]), [{ key: "events.ts", descending: true }], ""],
    ["a big table sorted by time", table(100_000_000, ["ts"]), [{ key: "events.ts", descending: true }], ""],
    ["a big table whose key is no plain columns", table(100_000_000, []), [{ key: "events.ts", descending: true }], ""],
    ["an unlisted table", undefined, [{ key: "events.ts", descending: true }], ""],
    [
      "a big table sorted by a category then time",
      table(100_000_000, ["event_type", "ts"]),
      [
        { key: "events.event_type", descending: false },
        { key: "events.ts", descending: false },
      ],
      "sorted by the table's sort key (event_type, ts): the newest of 100,000,000 rows by ts would read them all",
    ],
  ])("%s", (_, listed, sort, note) => {
    const view = freshView("events", events, "chart-1", listed);
    expect(view.sort).toEqual(sort);
    expect(sortNote(view, timeColumn(events), listed)).toBe(note);
  });
});

describe("freshView", () => {
  it("shows every column, facets the first six facet columns, sorts and charts the first time column", () => {
    const view = freshView("events", events, "chart-1");
    expect(view.alias).toBe("events");
    expect(view.columns).toEqual(events.map((one) => `events.${one.name}`));
    expect(view.facets).toEqual([
      "events.user_id",
      "events.event_type",
      "events.status",
      "events.duration_ms",
      "events.is_mobile",
      "events.referrer",
    ]);
    expect(view.sort).toEqual([{ key: "events.ts", descending: true }]);
    expect(view.charts).toEqual([
      { id: "chart-1", x: "events.ts", measures: [{ fn: "count", ref: "" }], split: "", kind: "auto" },
    ]);
    expect(view.measures).toEqual([{ fn: "count", ref: "" }]);
    expect(view.where).toEqual({ op: "group", ref: "", values: [], any: false, children: [] });
    expect(view.tab).toBe("rows");
  });

  it("gives a table without a time column no sort and no chart", () => {
    const view = freshView("plain", [column("plain", "a", "number"), column("plain", "b", "json")]);
    expect(view.sort).toEqual([]);
    expect(view.charts).toEqual([]);
    expect(view.facets).toEqual([]);
  });

  it("replaces the dots of a table name in its alias", () => {
    expect(freshView("a.b.c", []).alias).toBe("a_b_c");
  });

  it("gives each new chart its own id", () => {
    const one = freshView("events", events).charts[0].id;
    const two = freshView("events", events).charts[0].id;
    expect(one).toMatch(/^[0-9a-f-]{36}$/);
    expect(one).not.toBe(two);
  });
});

describe("layView", () => {
  const fresh = () => freshView("events", events, "c");

  it("keeps the defaults of keys an older record lacks", () => {
    const older = JSON.stringify({ columns: ["events.ts"], filters: { "events.user_id": ">= 5" }, tab: "sql" });
    const view = layView(fresh(), older) as viewState;
    expect(view.columns).toEqual(["events.ts"]);
    expect(view.filters).toEqual({ "events.user_id": ">= 5" });
    expect(view.tab).toBe("sql");
    expect(view.texts).toEqual({});
    expect(view.sort).toEqual(fresh().sort);
    expect(view.charts).toEqual(fresh().charts);
  });

  it("replaces a key whole rather than merging inside it", () => {
    const view = layView(fresh(), JSON.stringify({ sort: [], kept: { "events.status": [null] } })) as viewState;
    expect(view.sort).toEqual([]);
    expect(view.kept).toEqual({ "events.status": [null] });
  });

  it("treats a null member as absent and carries unknown members along", () => {
    const view = layView(fresh(), JSON.stringify({ columns: null, later: { x: 1 } })) as viewState;
    expect(view.columns).toEqual(fresh().columns);
    expect((view as unknown as Record<string, unknown>).later).toEqual({ x: 1 });
  });

  const unreadable: [string, RegExp][] = [
    ["{", /JSON|Unexpected|end/i],
    ["[1]", /not a JSON object/],
    ["null", /not a JSON object/],
    ['"view"', /not a JSON object/],
    ['{"columns": "events.ts"}', /^columns holds "events.ts"/],
    ['{"kept": []}', /^kept holds \[\]/],
    ['{"where": {"op": "="}}', /^where holds/],
    ['{"tab": "charts"}', /^tab holds "charts"/],
    ['{"search": 5}', /^search holds 5/],
  ];
  it.each(unreadable)("refuses %s", (json, reason) => {
    expect(layView(fresh(), json)).toMatch(reason);
  });
});
