// Draws a plot into an SVG element the chart box owns: bars, lines or a ring, with d3 scales and
// shapes, written over the last drawing in place. Answers the tip source for the marks drawn.
import { arc, line, pie, scaleBand, scaleLinear, scalePoint, type PieArcDatum, type ScaleLinear } from "d3";

import { placeLabels } from "./label_axis";
import { drawnNode } from "./redraw";
import { formatValue, ringSlices, seriesColour, type drawnKind, type slice } from "./plot_model";
import { items, type Plot } from "../../lib/records";
import { formatNumber, formatPercent } from "../../lib/toolkit/formats";
import type { chartTipContent } from "../../lib/toolkit/tips";

type svg = drawnNode;
export type tipSource = (event: MouseEvent) => chartTipContent | null;

const gap = 8;
const lineHeight = 14;
const columnWidth = 18;
const font = "11px 'Source Code Pro', monospace";

let measurer: CanvasRenderingContext2D | null | undefined;
// Widths already measured: a redraw measures the same bucket labels and ticks again, and each
// measurement costs the canvas a text layout.
const widths = new Map<string, number>();
const widthsKept = 5000;

// The drawn width of a text in the chart's font; an estimate where no canvas measures.
function textWidth(text: string): number {
  const known = widths.get(text);
  if (known !== undefined) return known;
  if (measurer === undefined) {
    measurer = document.createElement("canvas").getContext("2d");
    if (measurer) measurer.font = font;
    // A font that arrives later draws texts at other widths.
    document.fonts?.addEventListener?.("loadingdone", () => widths.clear());
  }
  const width = measurer ? measurer.measureText(text).width : text.length * 6.6;
  if (widths.size >= widthsKept) widths.clear();
  widths.set(text, width);
  return width;
}

interface series {
  name: string;
  values: number[];
}

function seriesOf(plot: Plot): series[] {
  return items(plot.series).map((one) => ({ name: one.name, values: items(one.values) }));
}

function rowsAt(all: series[], index: number) {
  return all.map((one, at) => ({ color: seriesColour(at), name: one.name, value: formatValue(one.values[index] ?? 0) }));
}

// The value scale over 0 and every value, rounded outward for four ticks.
function valueScale(all: series[], bottom: number, top: number): ScaleLinear<number, number> {
  const values = all.flatMap((one) => one.values);
  let low = Math.min(0, ...values);
  let high = Math.max(0, ...values);
  if (low === high) high += 1;
  return scaleLinear().domain([low, high]).range([bottom, top]).nice(4);
}

// Grid lines and tick labels on the left; answers where the plot starts.
function valueAxis(root: svg, y: ScaleLinear<number, number>, width: number): number {
  const ticks = y.ticks(4);
  const left = Math.max(...ticks.map((tick) => textWidth(formatNumber(tick)))) + gap;
  const axis = root.append("g").attr("class", "value-axis");
  for (const tick of ticks) {
    axis.append("line").attr("class", "grid").attr("x1", left).attr("x2", width).attr("y1", y(tick)).attr("y2", y(tick));
    axis.append("text").attr("x", left - gap / 2).attr("y", y(tick)).attr("dy", "0.32em").attr("text-anchor", "end").text(formatNumber(tick));
  }
  const [low, high] = y.domain();
  if (low < 0 && high > 0) axis.append("line").attr("class", "zero").attr("x1", left).attr("x2", width).attr("y1", y(0)).attr("y2", y(0));
  return left;
}

function labelAxis(root: svg, labels: string[], positions: number[], left: number, right: number, y: number): void {
  const axis = root.append("g").attr("class", "label-axis");
  for (const { index, x } of placeLabels(positions, labels.map(textWidth), left, right, gap)) {
    axis.append("text").attr("x", x).attr("y", y).attr("text-anchor", "middle").text(labels[index]);
  }
}

function drawBars(root: svg, plot: Plot, width: number, height: number): tipSource {
  const labels = items(plot.labels);
  const all = seriesOf(plot);
  const bottom = height - lineHeight - gap;
  const y = valueScale(all, bottom, lineHeight + 4);
  const left = valueAxis(root, y, width);
  // Keyed by position: two buckets may read alike.
  const keys = labels.map((_, at) => String(at));
  const band = scaleBand<string>().domain(keys).range([left, width - 4]).padding(0.15);
  const barWidth = Math.max(1, Math.min(columnWidth, band.bandwidth() / Math.max(1, all.length)));
  const largest = all.flatMap((one, s) => one.values.map((value, i) => ({ s, i, value }))).reduce((best, one) => (Math.abs(one.value) > Math.abs(best.value) ? one : best), { s: -1, i: -1, value: 0 });
  const bars = root.append("g").attr("class", "bars");
  all.forEach((one, s) => {
    one.values.forEach((value, i) => {
      const centre = band(keys[i])! + band.bandwidth() / 2;
      const x = centre - (barWidth * all.length) / 2 + s * barWidth;
      const top = Math.min(y(value), y(0));
      bars.append("rect").attr("class", "mark").attr("data-index", i).attr("x", x).attr("y", top).attr("width", Math.max(1, barWidth - 1)).attr("height", Math.abs(y(value) - y(0))).attr("fill", seriesColour(s));
      if (s === largest.s && i === largest.i) {
        bars.append("text").attr("class", "value").attr("x", x + barWidth / 2).attr("y", value < 0 ? y(value) + lineHeight : y(value) - 4).attr("text-anchor", "middle").text(formatValue(value));
      }
    });
  });
  labelAxis(root, labels, keys.map((key) => band(key)! + band.bandwidth() / 2), left, width, height - gap / 2);
  return (event) => {
    const index = (event.target as Element).getAttribute?.("data-index");
    return index === null || index === undefined ? null : { title: labels[Number(index)], rows: rowsAt(all, Number(index)) };
  };
}

function drawLines(root: svg, plot: Plot, width: number, height: number): tipSource {
  const labels = items(plot.labels);
  const all = seriesOf(plot);
  const bottom = height - lineHeight - gap;
  const y = valueScale(all, bottom, lineHeight / 2);
  const room = Math.max(...all.map((one) => textWidth(formatValue(one.values.at(-1) ?? 0)))) + gap + 4;
  const left = valueAxis(root, y, width - room);
  const keys = labels.map((_, at) => String(at));
  const x = scalePoint<string>().domain(keys).range([left, width - room]);
  const lines = root.append("g").attr("class", "lines");
  all.forEach((one, s) => {
    const path = line<number>().x((_, i) => x(keys[i])!).y((value) => y(value));
    lines.append("path").attr("d", path(one.values)).attr("fill", "none").attr("stroke", seriesColour(s)).attr("stroke-width", 1.5);
    const last = one.values.length - 1;
    if (last < 0) return;
    lines.append("circle").attr("class", "mark").attr("cx", x(keys[last])!).attr("cy", y(one.values[last])).attr("r", 3).attr("fill", seriesColour(s));
    lines.append("text").attr("class", "value").attr("x", x(keys[last])! + 6).attr("y", y(one.values[last])).attr("dy", "0.32em").text(formatValue(one.values[last]));
  });
  labelAxis(root, labels, keys.map((key) => x(key)!), left, width - room, height - gap / 2);
  const cross = root.append("line").attr("class", "cross").attr("y1", y.range()[1]).attr("y2", bottom).attr("visibility", "hidden");
  root.append("rect").attr("class", "hover").attr("x", left).attr("y", 0).attr("width", Math.max(0, width - room - left)).attr("height", bottom).attr("fill", "transparent");
  const svgElement = root.node()!;
  return (event) => {
    const bounds = svgElement.getBoundingClientRect();
    const at = event.clientX - bounds.left;
    if (labels.length === 0 || at < left - gap || at > width - room + gap) {
      cross.attr("visibility", "hidden");
      return null;
    }
    const step = labels.length > 1 ? x.step() : 1;
    const index = Math.min(labels.length - 1, Math.max(0, Math.round((at - left) / step)));
    cross.attr("x1", x(keys[index])!).attr("x2", x(keys[index])!).attr("visibility", "visible");
    return { title: labels[index], rows: rowsAt(all, index) };
  };
}

function drawRing(root: svg, plot: Plot, width: number, height: number): tipSource {
  const slices = ringSlices(plot);
  const total = slices.reduce((sum, one) => sum + one.value, 0);
  const outer = Math.max(4, Math.min(width / 2, height) / 2 - gap);
  const centre = root.append("g").attr("transform", `translate(${outer + gap},${height / 2})`);
  const arcs = pie<slice>().sort(null).value((one) => Math.max(0, one.value))(slices);
  const shape = arc<PieArcDatum<slice>>().innerRadius(outer * 0.6).outerRadius(outer);
  arcs.forEach((part, index) => {
    centre.append("path").attr("class", "mark").attr("data-index", index).attr("d", shape(part)).attr("fill", part.data.colour);
  });
  centre.append("text").attr("class", "muted").attr("text-anchor", "middle").attr("dy", "-0.4em").text("total");
  centre.append("text").attr("class", "total").attr("text-anchor", "middle").attr("dy", "1em").text(formatValue(total));
  const share = (one: slice) => formatPercent(total === 0 ? 0 : one.value / total);
  const list = root.append("g").attr("transform", `translate(${2 * outer + 3 * gap},${height / 2 - (slices.length * (lineHeight + 4)) / 2})`);
  slices.forEach((one, index) => {
    const row = list.append("g").attr("transform", `translate(0,${index * (lineHeight + 4) + lineHeight / 2})`);
    row.append("circle").attr("r", 4).attr("fill", one.colour);
    row.append("text").attr("x", 10).attr("dy", "0.32em").text(`${one.name}  ${formatValue(one.value)}  ${share(one)}`);
  });
  return (event) => {
    const index = (event.target as Element).getAttribute?.("data-index");
    if (index === null || index === undefined) return null;
    const one = slices[Number(index)];
    return { title: one.name, rows: [{ color: one.colour, name: "amount", value: formatValue(one.value) }, { color: one.colour, name: "share", value: share(one) }] };
  };
}

// Draws `plot` as `kind` into `element`, in place of what was there.
export function drawPlot(element: SVGSVGElement, plot: Plot, kind: drawnKind, width: number, height: number): tipSource {
  const root = drawnNode.root(element);
  root.attr("width", width).attr("height", height).attr("viewBox", `0 0 ${width} ${height}`);
  const draw = kind === "pie" ? drawRing : kind === "lines" ? drawLines : drawBars;
  const source = draw(root, plot, width, height);
  root.finish();
  return source;
}
