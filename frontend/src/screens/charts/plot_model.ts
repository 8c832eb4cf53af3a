// How a plot is read for drawing: title, unit, the kind drawn, value texts, series colours and the
// ring's slices.
import type { viewChart } from "../browser/view";
import { formatNumber } from "../../lib/toolkit/formats";
import { items, type Plot } from "../../lib/records";

// Six series colours readable on the dark surface, then one shared colour for every further series.
export const seriesColours = ["#4d8dff", "#3fb96a", "#e0b43c", "#c77dff", "#2ec4c4", "#f08a4f"];
export const otherColour = "#7b8594";

export function seriesColour(index: number): string {
  return seriesColours[index] ?? otherColour;
}

export function measureLabel(fn: string, ref: string, label: (ref: string) => string): string {
  return fn === "count" ? "count" : `${fn}(${ref === "" ? "?" : label(ref)})`;
}

export function chartTitle(chart: viewChart, label: (ref: string) => string): string {
  const measures = chart.measures.map((measure) => measureLabel(measure.fn, measure.ref, label)).join(", ");
  const split = chart.split === "" ? "" : ` per ${label(chart.split)}`;
  return `${measures} by ${label(chart.x)}${split}`;
}

export function chartUnit(plot: Plot): string {
  return plot.kind === "category" ? `top ${items(plot.labels).length}` : plot.bucket;
}

export type drawnKind = "bars" | "lines" | "pie";

export function drawnKind(kind: string, plot: Plot): drawnKind {
  if (kind === "bars" || kind === "lines" || kind === "pie") return kind;
  return plot.kind === "time" ? "lines" : "bars";
}

const fractions = new Intl.NumberFormat("en-US", { maximumFractionDigits: 2 });

export function formatValue(value: number): string {
  return Number.isInteger(value) ? formatNumber(value) : fractions.format(value);
}

export interface slice {
  name: string;
  value: number;
  colour: string;
}

// One slice per label summed over the series, largest first; past the third the rest make one
// "other {k}" slice.
export function ringSlices(plot: Plot): slice[] {
  const series = items(plot.series);
  const sums = items(plot.labels).map((name, at) => ({
    name,
    value: series.reduce((total, one) => total + (items(one.values)[at] ?? 0), 0),
  }));
  sums.sort((a, b) => b.value - a.value);
  const slices = sums.slice(0, 3).map((one, at) => ({ ...one, colour: seriesColour(at) }));
  const rest = sums.slice(3);
  if (rest.length > 0) slices.push({ name: `other ${rest.length}`, value: rest.reduce((total, one) => total + one.value, 0), colour: otherColour });
  return slices;
}
