import { describe, expect, it } from "vitest";

import { newChart } from "../browser/view";
import { chartTitle, chartUnit, drawnKind, formatValue, otherColour, ringSlices, seriesColour } from "./plot_model";
import type { Plot } from "../../lib/records";

function plot(kind: string, labels: string[], ...series: number[][]): Plot {
  return { kind, bucket: "1h", labels, series: series.map((values, at) => ({ name: `s${at}`, values })) };
}

describe("plot model", () => {
  it("sums a ring over the series and folds all but the three largest into other {k}", () => {
    const slices = ringSlices(plot("category", ["a", "b", "c", "d", "e", "f", "g"], [1, 7, 3, 4, 5, 6, 2], [1, 0, 0, 0, 0, 0, 0]));
    expect(slices.map((one) => [one.name, one.value])).toEqual([
      ["b", 7],
      ["f", 6],
      ["e", 5],
      ["other 4", 11],
    ]);
    expect(slices[3].colour).toBe(otherColour);
  });

  it("keeps a ring of three labels whole", () => {
    expect(ringSlices(plot("category", ["a", "b", "c"], [1, 2, 3])).map((one) => one.name)).toEqual(["c", "b", "a"]);
  });

  it.each([
    ["auto", "time", "lines"],
    ["auto", "number", "bars"],
    ["auto", "category", "bars"],
    ["pie", "time", "pie"],
    ["bars", "time", "bars"],
  ])("kind %s over a %s plot draws %s", (kind, plotKind, drawn) => {
    expect(drawnKind(kind, plot(plotKind, ["a"], [1]))).toBe(drawn);
  });

  it.each([
    [1234567, "1,234,567"],
    [2.5, "2.5"],
    [1234.5678, "1,234.57"],
    [-3, "-3"],
  ])("the value %d reads %j", (value, text) => {
    expect(formatValue(value)).toBe(text);
  });

  it("titles measures, axis and split, and counts the top labels of a category plot", () => {
    const chart = { ...newChart("e.ts"), measures: [{ fn: "count", ref: "" }, { fn: "avg", ref: "e.ms" }], split: "e.country" };
    const label = (ref: string) => ref.slice(2);
    expect(chartTitle(chart, label)).toBe("count, avg(ms) by ts per country");
    expect(chartUnit(plot("category", ["a", "b"], [1, 2]))).toBe("top 2");
    expect(chartUnit(plot("time", ["a"], [1]))).toBe("1h");
  });

  it("gives six series their own colours and the rest one", () => {
    const colours = [0, 1, 2, 3, 4, 5, 6, 7].map(seriesColour);
    expect(new Set(colours.slice(0, 6)).size).toBe(6);
    expect(colours.slice(6)).toEqual([otherColour, otherColour]);
  });
});
