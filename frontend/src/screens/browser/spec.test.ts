import { describe, expect, it } from "vitest";

import { fieldsOf, groupColumns, kindsOf } from "./fields";
import { buildSpec, complete, prune, scopeOf } from "./spec";
import { events, users } from "./test_fixtures";
import { emptyGroup, freshView, type viewState } from "./view";
import type { Condition } from "../../lib/records";

const listing = groupColumns([...events, ...users]);

function build(view: viewState) {
  const kinds = kindsOf(fieldsOf(view, listing, "demo", "events"));
  return buildSpec("local", "demo", "events", view, kinds);
}

function leaf(op: string, ref: string, values: string[] = []): Condition {
  return { op, ref, values, any: false, children: [] };
}

function group(any: boolean, ...children: Condition[]): Condition {
  return { ...emptyGroup(), any, children };
}

// A view of events joined to users as u on the join's pair `right`, using u everywhere it can.
function joinedView(right: string): viewState {
  const view = freshView("events", events, "c");
  view.joins = [{ kind: "LEFT", database: "demo", table: "users", alias: "u", on: [{ left: "events.user_id", right }] }];
  view.columns.push("u.name", "u.country");
  view.where = group(false, leaf("=", "u.country", ["DE"]), leaf("=", "events.status", ["ok"]));
  view.filters = { "u.name": "Ada", "events.user_id": ">= 5" };
  view.kept = { "u.country": ["DE"], "events.status": ["ok", null] };
  view.dropped = { "u.name": [null] };
  view.sort = [{ key: "u.name", descending: false }, { key: "events.ts", descending: true }];
  return view;
}

describe("buildSpec", () => {
  it("sends a fresh view with every column, the newest rows first, one page from the top", () => {
    const { spec, filters } = build(freshView("events", events, "c"));
    expect(spec).toEqual({
      server: "local",
      database: "demo",
      table: "events",
      alias: "events",
      joins: [],
      columns: events.map((one) => `events.${one.name}`),
      search: "",
      where: group(false, emptyGroup()),
      in: {},
      out: {},
      group: [],
      measures: [],
      sort: [{ key: "events.ts", descending: true }],
      limit: 200,
      offset: 0,
    });
    expect(filters).toBe(0);
  });

  it("leaves out a join without a chosen right column and everything that names its alias", () => {
    const { spec, filters } = build(joinedView(""));
    expect(spec.joins).toEqual([]);
    expect(spec.columns).not.toContain("u.name");
    expect(spec.where).toEqual(
      group(false, group(false, leaf("=", "events.status", ["ok"])), leaf(">=", "events.user_id", ["5"])),
    );
    expect(spec.in).toEqual({ "events.status": ["ok", null] });
    expect(spec.out).toEqual({});
    expect(spec.sort).toEqual([{ key: "events.ts", descending: true }]);
    expect(filters).toBe(3);
  });

  it("sends a join with a complete pair, and what names its alias", () => {
    const { spec, filters } = build(joinedView("u.user_id"));
    expect(spec.joins).toEqual([
      { kind: "LEFT", database: "demo", table: "users", alias: "u", on: [{ left: "events.user_id", right: "u.user_id" }] },
    ]);
    expect(spec.columns).toContain("u.name");
    expect(spec.where.children).toEqual([
      group(false, leaf("=", "u.country", ["DE"]), leaf("=", "events.status", ["ok"])),
      leaf("contains", "u.name", ["Ada"]),
      leaf(">=", "events.user_id", ["5"]),
    ]);
    expect(spec.in).toEqual({ "u.country": ["DE"], "events.status": ["ok", null] });
    expect(spec.out).toEqual({ "u.name": [null] });
    expect(spec.sort).toEqual([
      { key: "u.name", descending: false },
      { key: "events.ts", descending: true },
    ]);
    expect(filters).toBe(2 + 2 + 3);
  });

  it("keeps a CROSS join without pairs and drops only the incomplete pairs of others", () => {
    const view = freshView("events", events);
    view.joins = [
      { kind: "CROSS", database: "demo", table: "users", alias: "u", on: [] },
      { kind: "LEFT", database: "demo", table: "users", alias: "v", on: [{ left: "", right: "v.user_id" }, { left: "events.user_id", right: "v.user_id" }] },
      { kind: "INNER", database: "", table: "", alias: "w", on: [{ left: "events.user_id", right: "w.x" }] },
    ];
    expect(build(view).spec.joins).toEqual([
      { kind: "CROSS", database: "demo", table: "users", alias: "u", on: [] },
      { kind: "LEFT", database: "demo", table: "users", alias: "v", on: [{ left: "events.user_id", right: "v.user_id" }] },
    ]);
  });

  it("groups only in-scope columns, measures count or in-scope columns, and sorts by grouped columns or sent measures", () => {
    const view = joinedView("");
    view.group = ["events.status", "u.country"];
    view.measures = [
      { fn: "count", ref: "" },
      { fn: "sum", ref: "u.user_id" },
      { fn: "sum", ref: "" },
      { fn: "avg", ref: "events.duration_ms" },
    ];
    view.sort = [
      { key: "events.ts", descending: true },
      { key: "#1", descending: true },
      { key: "#2", descending: false },
      { key: "events.status", descending: false },
      { key: "#x", descending: false },
      { key: "", descending: false },
    ];
    const { spec } = build(view);
    expect(spec.group).toEqual(["events.status"]);
    expect(spec.measures).toEqual([
      { fn: "count", ref: "" },
      { fn: "avg", ref: "events.duration_ms" },
    ]);
    expect(spec.sort).toEqual([
      { key: "#1", descending: true },
      { key: "events.status", descending: false },
    ]);
  });

  it("sends no measures and no measure sort keys while nothing in scope is grouped", () => {
    const view = joinedView("");
    view.group = ["u.country"];
    view.sort = [{ key: "#0", descending: false }, { key: "events.ts", descending: true }];
    const { spec } = build(view);
    expect(spec.group).toEqual([]);
    expect(spec.measures).toEqual([]);
    expect(spec.sort).toEqual([{ key: "events.ts", descending: true }]);
  });

  it("skips filter texts that parse to nothing and those of columns without a kind", () => {
    const view = freshView("events", events);
    view.filters = { "events.status": "   ", "events.gone": "x", "events.ts": "1h" };
    view.search = "berlin";
    const { spec, filters } = build(view);
    expect(spec.where.children).toEqual([emptyGroup(), leaf("period", "events.ts", ["1h"])]);
    expect(spec.search).toBe("berlin");
    expect(filters).toBe(2);
  });

  it("counts a column picked both in and out once, and skips empty pick lists", () => {
    const view = freshView("events", events);
    view.kept = { "events.status": ["ok"], "events.referrer": [] };
    view.dropped = { "events.status": ["error"] };
    const { spec, filters } = build(view);
    expect(spec.in).toEqual({ "events.status": ["ok"] });
    expect(filters).toBe(1);
  });
});

describe("complete", () => {
  const cases: [Condition, boolean][] = [
    [leaf("=", "e.a", ["1"]), true],
    [leaf("=", "e.a", [""]), true],
    [leaf("=", "", ["1"]), false],
    [leaf("=", "e.a", []), false],
    [leaf("=", "e.a", ["1", "2"]), false],
    [leaf("between", "e.a", ["", "9"]), true],
    [leaf("between", "e.a", ["1"]), false],
    [leaf("in", "e.a", []), false],
    [leaf("in", "e.a", ["1", "2", "3"]), true],
    [leaf("is null", "e.a"), true],
    [leaf("is null", "e.a", ["x"]), false],
    [leaf("sql", "", ["x = 1"]), true],
    [leaf("sql", "", ["  "]), false],
    [leaf("sql", "", []), false],
    [leaf("bogus", "e.a", ["1"]), false],
    [{ op: "=", ref: "e.a", values: null, any: false, children: null }, false],
  ];
  it.each(cases)("%j is %s", (condition, expected) => {
    expect(complete(condition)).toBe(expected);
  });
});

describe("prune", () => {
  const inScope = scopeOf("e", [{ kind: "LEFT", database: "d", table: "t", alias: "j", on: [] }]);

  it("keeps every group, drops incomplete or out-of-scope leaves, and strips children from leaves", () => {
    const tree = group(
      false,
      leaf("=", "e.a", ["1"]),
      { ...leaf("=", "j.b", ["2"]), children: [leaf("=", "e.x", ["y"])] },
      leaf("=", "k.c", ["3"]),
      leaf("sql", "", ["k.c > 1"]),
      group(true, leaf("in", "e.a", []), group(false)),
    );
    expect(prune(tree, inScope)).toEqual(
      group(false, leaf("=", "e.a", ["1"]), leaf("=", "j.b", ["2"]), leaf("sql", "", ["k.c > 1"]), group(true, group(false))),
    );
  });

  it("reads a tree stored with null lists", () => {
    const stored = { op: "group", ref: "", values: null, any: true, children: null };
    expect(prune(stored, inScope)).toEqual(group(true));
  });
});
