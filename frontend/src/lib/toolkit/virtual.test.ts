// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { $, fixture, leftClick, recordEvents, withToolkit } from "./testing";
import { virtualRows, type virtualRange } from "./virtual";

withToolkit();

const settled = () => new Promise((done) => setTimeout(done, 0));

// A scroll area 200 px high over a table of 20 px rows; jsdom lays nothing out, so the area's size and
// scroll position are given.
function logTable() {
  fixture(`<div class="scroll" style="overflow: auto"><table id="logs"><tbody></tbody></table></div>`);
  const area = $(".scroll");
  let top = 0;
  Object.defineProperty(area, "clientHeight", { value: 200 });
  Object.defineProperty(area, "clientWidth", { value: 400 });
  Object.defineProperty(area, "scrollTop", { get: () => top, set: (value: number) => (top = value) });
  const table = $<HTMLTableElement>("#logs");
  // What a screen does on `range`: draw the window's rows between the two gap rows.
  const draw = (range: virtualRange) => {
    const rows = [`<tr data-gap style="height: ${range.before}px"></tr>`];
    for (let index = range.start; index < range.end; index++) rows.push(`<tr data-index="${index}"><td>record ${index}</td></tr>`);
    rows.push(`<tr data-gap style="height: ${range.after}px"></tr>`);
    table.tBodies[0].innerHTML = rows.join("");
  };
  table.addEventListener("range", (event) => draw((event as CustomEvent<virtualRange>).detail));
  const scrollTo = (px: number) => {
    top = px;
    area.dispatchEvent(new Event("scroll"));
  };
  return { table, scrollTo };
}

const row = (index: number) => $<HTMLTableRowElement>(`#logs tr[data-index="${index}"]`);
const shown = () => Array.from(document.querySelectorAll<HTMLElement>("#logs tr[data-index]"), (one) => Number(one.dataset.index));

describe("virtual rows", () => {
  test("announce the window of rows in view, with the gaps' heights", async () => {
    const ranges = recordEvents("range");
    const { table, scrollTo } = logTable();
    const rows = virtualRows(table, { count: 1000, line: (index) => `record ${index}`, rowHeight: 20 });
    await settled();
    const first = ranges.at(-1)!.detail as virtualRange;
    expect(first.start).toBe(0);
    expect(first.end).toBeGreaterThanOrEqual(10);
    expect(first.after).toBe((1000 - first.end) * 20);
    scrollTo(4000);
    await settled();
    const later = ranges.at(-1)!.detail as virtualRange;
    // Rows 200 to 209 are in view; the window holds them, with some to spare on either side.
    expect(later.start).toBeLessThanOrEqual(200);
    expect(later.end).toBeGreaterThanOrEqual(210);
    expect(later.start).toBeGreaterThan(first.end);
    expect(later.before).toBe(later.start * 20);
    expect([rows.start, rows.end, rows.before, rows.after]).toEqual([later.start, later.end, later.before, later.after]);
    rows.destroy();
  });

  test("marks are kept by index, painted on rows drawn again, and copied through the line function", async () => {
    const marks = recordEvents("mark");
    const { table, scrollTo } = logTable();
    const rows = virtualRows(table, { count: 1000, line: (index) => `line ${index}`, rowHeight: 20 });
    await settled();
    leftClick(row(2).cells[0]);
    leftClick(row(4).cells[0], { shift: true });
    expect(rows.marked()).toEqual([2, 3, 4]);
    expect(marks.at(-1)!.detail).toMatchObject({ indexes: [2, 3, 4] });
    scrollTo(4000);
    await settled();
    expect(shown()).not.toContain(2);
    scrollTo(0);
    await settled();
    expect(Array.from(document.querySelectorAll<HTMLElement>("#logs tr[data-marked]"), (one) => Number(one.dataset.index))).toEqual([2, 3, 4]);
    rows.destroy();
  });

  test("Shift reaches rows that are not drawn, and Control+a marks the whole count", async () => {
    const { table, scrollTo } = logTable();
    const rows = virtualRows(table, { count: 1000, line: (index) => `line ${index}`, rowHeight: 20 });
    await settled();
    leftClick(row(1).cells[0]);
    scrollTo(4000);
    await settled();
    leftClick(row(205).cells[0], { shift: true });
    expect(rows.marked()).toHaveLength(205);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", ctrlKey: true, bubbles: true, cancelable: true }));
    expect(rows.marked()).toHaveLength(1000);
    rows.destroy();
  });

  test("a smaller count drops the marks beyond it and tells the table", async () => {
    const marks = recordEvents("mark");
    const ranges = recordEvents("range");
    const { table } = logTable();
    const rows = virtualRows(table, { count: 1000, line: (index) => `line ${index}`, rowHeight: 20 });
    await settled();
    leftClick(row(3).cells[0]);
    leftClick(row(8).cells[0], { ctrl: true });
    rows.update({ count: 5 });
    expect(rows.marked()).toEqual([3]);
    expect(marks.at(-1)!.detail).toMatchObject({ indexes: [3] });
    expect(ranges.at(-1)!.detail).toMatchObject({ start: 0, end: 5, after: 0 });
    rows.destroy();
  });

  test("marks set by the screen replace the marks, are painted where drawn, and are not announced", async () => {
    const marks = recordEvents("mark");
    const { table } = logTable();
    const rows = virtualRows(table, { count: 1000, line: (index) => `line ${index}`, rowHeight: 20 });
    await settled();
    leftClick(row(1).cells[0]);
    const announced = marks.length;
    rows.setMarked([3, 5, 500]);
    expect(rows.marked()).toEqual([3, 5, 500]);
    expect(Array.from(document.querySelectorAll<HTMLElement>("#logs tr[data-marked]"), (one) => Number(one.dataset.index))).toEqual([3, 5]);
    expect(marks).toHaveLength(announced);
    rows.setMarked([]);
    expect(document.querySelectorAll("#logs tr[data-marked]")).toHaveLength(0);
    rows.destroy();
  });

  test("a taller row moves the window and the gaps by its extra size, and a new size is taken on update", async () => {
    const ranges = recordEvents("range");
    const { table, scrollTo } = logTable();
    // Row 10 stands for itself and 400 px drawn beneath it.
    let extra = 400;
    const sizeOf = (index: number) => (index === 10 ? 20 + extra : 20);
    const rows = virtualRows(table, { count: 1000, line: (index) => `line ${index}`, rowHeight: 20, sizeOf });
    await settled();
    expect(ranges.at(-1)!.detail).toMatchObject({ start: 0, before: 0 });
    expect((ranges.at(-1)!.detail as virtualRange).after).toBe((1000 - rows.end) * 20);
    // 4400 px down is row 200 with the extra size, not row 220.
    scrollTo(4400);
    await settled();
    const later = ranges.at(-1)!.detail as virtualRange;
    expect(later.start).toBeLessThanOrEqual(200);
    expect(later.start).toBeGreaterThan(180);
    expect(later.end).toBeGreaterThanOrEqual(210);
    expect(later.end).toBeLessThan(230);
    expect(later.before).toBe(later.start * 20 + 400);
    expect(later.after).toBe((1000 - later.end) * 20);
    // The rows beneath row 10 grow: the gaps are sized by the new size.
    extra = 1000;
    rows.update({ sizeOf });
    const grown = ranges.at(-1)!.detail as virtualRange;
    expect(grown.before).toBe(grown.start * 20 + (grown.start > 10 ? 1000 : 0));
    expect(grown.after).toBe((1000 - grown.end) * 20 + (grown.end <= 10 ? 1000 : 0));
    expect(grown).not.toEqual(later);
    rows.destroy();
  });

  test("rows the screen draws above the first gap row push the window down", async () => {
    fixture(`<div class="scroll" style="overflow: auto"><table id="logs"><tbody><tr id="form"><td>form</td></tr><tr data-gap></tr></tbody></table></div>`);
    const area = $(".scroll");
    Object.defineProperty(area, "clientHeight", { value: 200 });
    Object.defineProperty(area, "clientWidth", { value: 400 });
    Object.defineProperty(area, "scrollTop", { value: 0, writable: true });
    // jsdom lays nothing out: the gap row is said to start 100 px down.
    const gap = $("#logs tr[data-gap]");
    gap.getBoundingClientRect = () => ({ top: 100, bottom: 100, left: 0, right: 0, width: 0, height: 0, x: 0, y: 100, toJSON: () => ({}) });
    const table = $<HTMLTableElement>("#logs");
    const rows = virtualRows(table, { count: 1000, line: (index) => `line ${index}`, rowHeight: 20 });
    await settled();
    // 200 px of view less the 100 px above: five rows are in view, the rest of the window is spare.
    expect(rows.start).toBe(0);
    expect(rows.end).toBeLessThanOrEqual(5 + 8 + 1);
    expect(rows.end).toBeGreaterThanOrEqual(5);
    rows.destroy();
  });
});
