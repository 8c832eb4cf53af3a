import { describe, expect, it } from "vitest";

import { fieldsOf, groupColumns, kindsOf } from "../browser/fields";
import { events } from "../browser/test_fixtures";
import { freshView, newChart } from "../browser/view";
import { chartPeriod, chartReady, chartSpec } from "./chart_request";

const view = freshView("events", events, "c");
const kinds = kindsOf(fieldsOf(view, groupColumns(events), "demo", "events"));

describe("chart request", () => {
  it.each([
    ["events.ts", "1h", "1h"],
    ["events.ts", "2024-01-01..2024-02-01", ""],
    ["events.duration_ms", ">= 5", ""],
    ["events.duration_ms", "5", ""],
    ["events.ts", undefined, ""],
  ])("a filter on %s of %j sends the period %j", (x, text, period) => {
    const shaped = { ...view, filters: text === undefined ? {} : { [x]: text } };
    const chart = newChart(x, "id");
    expect(chartSpec(chart, chartPeriod(shaped, chart, kinds))).toEqual({ id: "id", x, measures: [{ fn: "count", ref: "" }], split: "", period });
  });

  it("takes the period from the axis column only", () => {
    const shaped = { ...view, filters: { "events.created": "1h" } };
    expect(chartPeriod(shaped, newChart("events.ts"), kinds)).toBe("");
  });

  it.each([
    ["events.ts", [{ fn: "count", ref: "" }], true],
    ["", [{ fn: "count", ref: "" }], false],
    ["events.ts", [{ fn: "sum", ref: "" }], false],
    ["events.ts", [{ fn: "count", ref: "" }, { fn: "avg", ref: "events.duration_ms" }], true],
  ])("a chart on %j measuring %j asks: %s", (x, measures, ready) => {
    expect(chartReady({ ...newChart(x), measures })).toBe(ready);
  });
});
