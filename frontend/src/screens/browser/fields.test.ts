import { describe, expect, it } from "vitest";

import { fieldsOf, groupColumns, kindsOf, labeller } from "./fields";
import { column, events, users } from "./test_fixtures";
import { freshView } from "./view";

const listing = groupColumns([...events, ...users, column("events", "x", "number", false, "other")]);

describe("fieldsOf", () => {
  it("lists the base table, its unwrapped paths right after their column, then each join with a table", () => {
    const view = freshView("events", events);
    view.paths["events.payload"] = [column("events", "payload.geo.city", "category")];
    view.joins = [
      { kind: "LEFT", database: "demo", table: "users", alias: "u", on: [] },
      { kind: "LEFT", database: "", table: "", alias: "j2", on: [] },
    ];
    const refs = fieldsOf(view, listing, "demo", "events").map((one) => one.ref);
    expect(refs).toEqual([
      ...events.slice(0, 10).map((one) => `events.${one.name}`),
      "events.payload.geo.city",
      "events.created",
      "u.user_id",
      "u.name",
      "u.country",
    ]);
  });

  it("finds no columns for a table the listing lacks", () => {
    expect(fieldsOf(freshView("gone", []), listing, "demo", "gone")).toEqual([]);
  });

  it("keeps tables of the same name in other databases apart", () => {
    const refs = fieldsOf(freshView("events", []), listing, "other", "events").map((one) => one.ref);
    expect(refs).toEqual(["events.x"]);
  });

  it("maps each reference to its kind", () => {
    const kinds = kindsOf(fieldsOf(freshView("events", events), listing, "demo", "events"));
    expect(kinds.get("events.ts")).toBe("time");
    expect(kinds.get("events.payload")).toBe("json");
    expect(kinds.has("events.nothing")).toBe(false);
  });
});

describe("labeller", () => {
  const view = freshView("events", events);
  view.joins = [{ kind: "LEFT", database: "demo", table: "users", alias: "u", on: [] }];
  const fields = fieldsOf(view, listing, "demo", "events");
  const label = labeller(fields, [
    { fn: "count", ref: "" },
    { fn: "sum", ref: "events.duration_ms" },
    { fn: "uniq", ref: "u.user_id" },
    { fn: "avg", ref: "" },
  ]);
  const cases: [string, string][] = [
    ["events.ts", "ts"],
    ["u.name", "name"],
    ["events.user_id", "events.user_id"],
    ["u.user_id", "u.user_id"],
    ["u.country", "u.country"],
    ["#0", "count"],
    ["#1", "sum(duration_ms)"],
    ["#2", "uniq(u.user_id)"],
    ["#3", "avg(?)"],
    ["#9", "#9"],
  ];
  it.each(cases)("%s reads %s", (ref, expected) => {
    expect(label(ref)).toBe(expected);
  });
});
