import { describe, expect, it } from "vitest";

import { logsFilter } from "./filter";
import { addDimension, clearDimension, defaultLogsView, dimensionsOf, pickValue, readLogsView, removeDimension } from "./logs_view";

describe("readLogsView", () => {
  it.each([
    ["nothing stored", null, {}],
    ["a view without added still counts stream and level", '{"period": "1d", "search": "timeout"}', { period: "1d", search: "timeout" }],
    ["a stored key replaces the default whole", '{"kept": {"level": ["ERROR"]}}', { kept: { level: ["ERROR"] } }],
    ["unknown keys are left out", '{"live": false, "colour": "red"}', { live: false }],
  ])("%s", (_, stored, change) => {
    const { view, error } = readLogsView(stored);
    expect(error).toBeUndefined();
    expect(view).toEqual({ ...defaultLogsView(), ...change });
    expect(view.added).toEqual([]);
    expect(dimensionsOf(view)).toEqual(["stream", "level"]);
  });

  it.each([
    ["broken JSON", '{"period": "1d"', /JSON|position|property/i],
    ["an array", "[1, 2]", /not a JSON object/],
    ["a number", "3", /not a JSON object/],
    ["null", "null", /not a JSON object/],
    ["kept that is null", '{"kept": null}', /^kept: expected lists of texts by dimension$/],
    ["added that is a text", '{"added": "x"}', /^added: expected a list of texts$/],
    ["a dimension's picks that are not a list", '{"period": "1d", "dropped": {"level": "WARN"}}', /^dropped:/],
    ["texts holding a number", '{"texts": {"stream": 3}}', /^texts: expected texts by dimension$/],
    ["live as a text", '{"live": "yes"}', /^live: expected true or false$/],
    ["a refresh of no time", '{"refreshMs": 0}', /^refreshMs: expected a positive number$/],
    ["a selected record that is a number", '{"selected": 7}', /^selected: expected a text or null$/],
  ])("%s gives the defaults and a reason", (_, stored, reason) => {
    const { view, error } = readLogsView(stored);
    expect(view).toEqual(defaultLogsView());
    expect(error).toMatch(reason);
  });
});

describe("picks", () => {
  type step = [dimension: string, value: string, state: "in" | "out" | null];
  it.each([
    { what: "in twice leaves the value once", steps: [["level", "WARN", "in"], ["level", "WARN", "in"]] as step[], kept: ["WARN"], dropped: [] },
    { what: "out moves a kept value to dropped", steps: [["level", "WARN", "in"], ["level", "WARN", "out"]] as step[], kept: [], dropped: ["WARN"] },
    { what: "in moves a dropped value to kept, behind the others", steps: [["level", "INFO", "out"], ["level", "WARN", "in"], ["level", "INFO", "in"]] as step[], kept: ["WARN", "INFO"], dropped: [] },
    { what: "neither takes the pick back", steps: [["level", "WARN", "out"], ["level", "WARN", null]] as step[], kept: [], dropped: [] },
    { what: "picks of another dimension stay apart", steps: [["level", "WARN", "in"], ["stream", "WARN", "out"]] as step[], kept: ["WARN"], dropped: [] },
  ])("$what", ({ steps, kept, dropped }) => {
    const view = defaultLogsView();
    for (const [dimension, value, state] of steps) pickValue(view, dimension, value, state);
    expect(view.kept.level).toEqual(kept);
    expect(view.dropped.level).toEqual(dropped);
  });

  it("clear empties both lists of its dimension only", () => {
    const view = defaultLogsView();
    pickValue(view, "level", "WARN", "in");
    pickValue(view, "level", "DEBUG", "out");
    pickValue(view, "stream", "gateway", "in");
    clearDimension(view, "level");
    expect([view.kept, view.dropped]).toEqual([{ stream: ["gateway"], level: [] }, { stream: [], level: [] }]);
  });
});

describe("cards", () => {
  it("an added card comes after stream and level with empty picks, once, and leaves with its picks", () => {
    const view = defaultLogsView();
    expect(addDimension(view, "attrs.user")).toBe(true);
    expect(addDimension(view, "attrs.user")).toBe(false);
    expect(addDimension(view, "level")).toBe(false);
    addDimension(view, "scope");
    pickValue(view, "attrs.user", "u-1", "in");
    expect(logsFilter(view)).toEqual({
      period: "1h",
      search: "",
      in: { stream: [], level: [], "attrs.user": ["u-1"], scope: [] },
      out: { stream: [], level: [], "attrs.user": [], scope: [] },
      dimensions: ["stream", "level", "attrs.user", "scope"],
      before: "",
      after: "",
    });
    removeDimension(view, "attrs.user");
    expect(view.added).toEqual(["scope"]);
    expect("attrs.user" in view.kept || "attrs.user" in view.texts).toBe(false);
  });

  it("the filter holds copies of the picks and the paging marks", () => {
    const view = defaultLogsView();
    const filter = logsFilter(view, { after: "2026-03-07T14:00:00Z" });
    filter.in!.level.push("ERROR");
    expect(view.kept.level).toEqual([]);
    expect([filter.before, filter.after]).toEqual(["", "2026-03-07T14:00:00Z"]);
    expect(logsFilter(view, { before: "x" }).before).toBe("x");
  });
});
