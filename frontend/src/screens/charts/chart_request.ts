// What a chart box asks for: whether the chart is complete, and the `ChartSpec` with the period taken
// from a time filter on the axis column.
import { parseFilter } from "../browser/filter_text";
import type { viewChart, viewState } from "../browser/view";
import type { ChartSpec } from "../../lib/records";

// A chart asks only with an axis and a column for every measure that is not a count.
export function chartReady(chart: viewChart): boolean {
  return chart.x !== "" && chart.measures.every((measure) => measure.fn === "count" || measure.ref !== "");
}

// The axis column's filter text when it reads as a period, else empty.
export function chartPeriod(view: viewState, chart: viewChart, kinds: Map<string, string>): string {
  const text = view.filters[chart.x];
  const kind = kinds.get(chart.x);
  if (text === undefined || kind === undefined) return "";
  return parseFilter(text, chart.x, kind)?.op === "period" ? text : "";
}

export function chartSpec(chart: viewChart, period: string): ChartSpec {
  return { id: chart.id, x: chart.x, measures: chart.measures.map((measure) => ({ ...measure })), split: chart.split, period };
}
