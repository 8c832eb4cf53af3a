import { describe, expect, it } from "vitest";

import { fieldsOf, groupColumns } from "../browser/fields";
import { column, events, users } from "../browser/test_fixtures";
import { freshView, newChart, type viewState } from "../browser/view";
import { checkAlias, forgetAlias, freshAlias, guessPair, pickJoinTable, removeJoin, renameJoin, renameRef } from "./joins";
import type { Column } from "../../lib/records";

const orders: Column[] = [column("orders", "id", "number"), column("orders", "total", "number")];
const listing = groupColumns([...events, ...users, ...orders]);

function baseFields(view: viewState) {
  return fieldsOf(view, listing, "demo", "events");
}

// events with users joined as u on user_id, naming u wherever the view can.
function joinedView(): viewState {
  const view = freshView("events", events, "c");
  view.joins = [{ kind: "LEFT", database: "demo", table: "users", alias: "u", on: [{ left: "events.user_id", right: "u.user_id" }] }];
  view.columns.push("u.name");
  view.facets.push("u.name");
  view.kept = { "u.name": ["Ada"] };
  view.texts = { "u.name": "ad" };
  view.filters = { "u.country": "DE" };
  view.where.children = [
    { op: "=", ref: "u.country", values: ["DE"], any: false, children: [] },
    { op: "sql", ref: "", values: ["u.name != ''"], any: false, children: [] },
    { op: "group", ref: "", values: [], any: true, children: [{ op: "=", ref: "u.name", values: ["x"], any: false, children: [] }] },
  ];
  view.group = ["events.status", "u.country"];
  view.measures = [{ fn: "count", ref: "" }, { fn: "sum", ref: "u.user_id" }];
  view.sort = [{ key: "u.name", descending: false }, { key: "#1", descending: true }];
  view.charts = [
    { ...newChart("events.ts", "a"), split: "u.country", measures: [{ fn: "uniq", ref: "u.name" }] },
    newChart("u.name", "b"),
  ];
  return view;
}

describe("join pair guessing", () => {
  it.each([
    ["a {table}_id column joins the picked table's id", [column("events", "orders_id", "number"), ...events], "orders", orders, { left: "events.orders_id", right: "orders.id" }],
    ["a shared name ending in id comes first", events, "users", users, { left: "events.user_id", right: "users.user_id" }],
    ["any shared name when none ends in id", events.filter((one) => one.name !== "user_id"), "users", users, { left: "events.country", right: "users.country" }],
    ["one empty pair when nothing is shared", events, "orders", orders, { left: "", right: "" }],
  ])("%s", (_, columns, table, picked, pair) => {
    const view = freshView("events", columns, "c");
    const fields = fieldsOf(view, groupColumns(columns as Column[]), "demo", "events");
    expect(guessPair(fields, table as string, picked as Column[], table as string)).toEqual(pair);
  });

  it("numbers a second join of the same table from 2", () => {
    expect(freshAlias("users", ["events"])).toBe("users");
    expect(freshAlias("users", ["events", "users"])).toBe("users2");
    expect(freshAlias("a.b", ["events", "a_b", "a_b2"])).toBe("a_b3");
  });

  it("picking a table forgets the old alias, guesses the pair and shows the columns but the right side", () => {
    const view = freshView("events", events, "c");
    view.joins = [{ kind: "LEFT", database: "", table: "", alias: "j1", on: [] }];
    view.columns.push("j1.x");
    pickJoinTable(view, 0, { database: "demo", table: "users" }, users, baseFields(view));
    expect(view.joins[0]).toEqual({ kind: "LEFT", database: "demo", table: "users", alias: "users", on: [{ left: "events.user_id", right: "users.user_id" }] });
    expect(view.columns.filter((ref) => !ref.startsWith("events."))).toEqual(["users.name", "users.country"]);
  });
});

describe("renaming a join", () => {
  it.each([
    ["j1.x", "j1", "k", "k.x"],
    ["j10.x", "j1", "k", "j10.x"],
    ["j1", "j1", "k", "j1"],
    ["events.j1", "j1", "k", "events.j1"],
    ["j1.a.b", "j1", "k", "k.a.b"],
  ])("%s with %s renamed %s reads %s", (ref, from, to, renamed) => {
    expect(renameRef(ref, from, to)).toBe(renamed);
  });

  it("renames every reference of the view and leaves a similar alias alone", () => {
    const view = joinedView();
    view.joins.push({ kind: "LEFT", database: "demo", table: "users", alias: "u1", on: [{ left: "u.user_id", right: "u1.user_id" }] });
    view.columns.push("u1.name");
    renameJoin(view, 0, "people");
    // Free SQL is the user's own text and keeps it.
    expect(view.where.children![1].values).toEqual(["u.name != ''"]);
    view.where.children!.splice(1, 1);
    expect(JSON.stringify(view)).not.toMatch(/"u\./);
    expect(view.columns.slice(-2)).toEqual(["people.name", "u1.name"]);
    expect(view.joins[1].on).toEqual([{ left: "people.user_id", right: "u1.user_id" }]);
    expect(view.kept).toEqual({ "people.name": ["Ada"] });
    expect(view.charts[0]).toMatchObject({ split: "people.country", measures: [{ fn: "uniq", ref: "people.name" }] });
    expect(view.where.children![1].children![0].ref).toBe("people.name");
    expect(view.sort).toEqual([{ key: "people.name", descending: false }, { key: "#1", descending: true }]);
  });

  it.each([
    ["u", "same"],
    ["a.b", "refused"],
    ["", "refused"],
    ["events", "refused"],
    ["v", "ok"],
  ])("the alias %j checks %s", (alias, check) => {
    const view = joinedView();
    expect(checkAlias(view, 0, alias)).toBe(check);
  });
});

describe("removing a join", () => {
  it("removes every use of its alias and keeps groups, sql, counts and the base table's chart", () => {
    const view = joinedView();
    removeJoin(view, 0);
    expect(view.joins).toEqual([]);
    expect(view.columns.every((ref) => ref.startsWith("events."))).toBe(true);
    expect(view.facets).not.toContain("u.name");
    expect([view.kept, view.texts, view.filters]).toEqual([{}, {}, {}]);
    expect(view.where.children!.map((child) => child.op)).toEqual(["sql", "group"]);
    expect(view.where.children![1].children).toEqual([]);
    expect(view.group).toEqual(["events.status"]);
    expect(view.measures).toEqual([{ fn: "count", ref: "" }]);
    expect(view.sort).toEqual([{ key: "#1", descending: true }]);
    expect(view.charts).toEqual([{ ...newChart("events.ts", "a"), split: "", measures: [{ fn: "uniq", ref: "" }] }]);
  });

  it("drops pairs of later joins that name it", () => {
    const view = joinedView();
    view.joins.push({ kind: "LEFT", database: "demo", table: "users", alias: "v", on: [{ left: "u.user_id", right: "v.user_id" }] });
    forgetAlias(view, "u");
    expect(view.joins[1].on).toEqual([]);
  });
});
