// Virtual rows: a table shows only the rows in view out of `count`. The controller follows the table's
// scroll area and dispatches `range` {start, end, before, after} whenever the window of shown rows
// changes; the screen draws rows start..end-1 (each with `data-index`) between two `tr[data-gap]` rows of
// `before` and `after` pixels. Marks are kept here by index, so they outlive the rows drawn for them.
import { elementScroll, observeElementOffset, observeElementRect, Virtualizer } from "@tanstack/virtual-core";

import { emit } from "./dom";
import { rootFontPx } from "./gutters";
import { announce } from "./marks";
import { registerVirtual, scrollAreaOf, type markModel } from "./tables";

export interface virtualOptions {
  count: number;
  // The row's text for copying, one line.
  line(index: number): string;
  // Pixels per row; by default the table's `--row-height` (rem or px), else 1.5rem.
  rowHeight?: number;
  // Pixels taken by the row at `index` when some rows carry more than one row height (rows drawn
  // beneath them, such as a form); by default every row takes `rowHeight`.
  sizeOf?(index: number): number;
  // Whether the rows' offset below the table's top changes only when the screen says so (`remeasure`):
  // a new count then needs no layout read, which would lay the page out once more before the rows change.
  fixedTop?: boolean;
}

export interface virtualRange {
  start: number;
  end: number;
  before: number;
  after: number;
}

export interface virtualRowsController extends virtualRange {
  // A new count or line function; a `sizeOf` (even the same one) or `remeasure` reads the sizes and the
  // rows' offset below the table's top again, after rows above or inside the window changed height.
  update(options: Partial<Omit<virtualOptions, "rowHeight">> & { remeasure?: boolean }): void;
  marked(): number[];
  // Replaces the marks without announcing them (the screen moves them with its rows).
  setMarked(indexes: Iterable<number>): void;
  destroy(): void;
}

// The style's row height in pixels.
export function styleRowHeight(table: Element): number {
  const document = table.ownerDocument;
  const text = document.defaultView?.getComputedStyle(table).getPropertyValue("--row-height").trim() ?? "";
  const root = rootFontPx(document);
  const figure = parseFloat(text);
  if (figure > 0 && text.endsWith("rem")) return figure * root;
  if (figure > 0 && text.endsWith("px")) return figure;
  return 1.5 * root;
}

// Rows start below the header (and whatever precedes the table in its scroll area); when the screen
// draws rows of its own above the window, at the first gap row.
function headerOffset(table: HTMLTableElement, area: Element): number {
  const top = (element: Element) => element.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
  const gap = table.querySelector("tbody tr[data-gap]");
  if (gap && gap.previousElementSibling) return Math.max(0, top(gap));
  return Math.max(0, top(table)) + (table.tHead?.offsetHeight ?? 0);
}

// Without ResizeObserver (tests) the area's size is read once.
function observeRect(instance: Virtualizer<Element, Element>, report: (rect: { width: number; height: number }) => void) {
  const element = instance.scrollElement;
  if (element && !element.ownerDocument.defaultView?.ResizeObserver) {
    report({ width: element.clientWidth, height: element.clientHeight });
    return () => {};
  }
  return observeElementRect(instance, report);
}

export function virtualRows(table: HTMLTableElement, options: virtualOptions): virtualRowsController {
  const area = scrollAreaOf(table) ?? table;
  const rowHeight = options.rowHeight ?? styleRowHeight(table);
  let count = options.count;
  let line = options.line;
  let sizeOf = options.sizeOf;
  const sizeAt = (index: number) => sizeOf?.(index) ?? rowHeight;
  // The pixels taken by rows from..to-1.
  const span = (from: number, to: number) => {
    if (!sizeOf) return Math.max(0, to - from) * rowHeight;
    let total = 0;
    for (let index = from; index < to; index++) total += sizeAt(index);
    return total;
  };
  let marks = new Set<number>();
  const range: virtualRange = { start: 0, end: 0, before: 0, after: 0 };

  const drawnRows = () => Array.from(table.querySelectorAll<HTMLElement>("tbody tr[data-index]"));
  const paint = () => {
    for (const row of drawnRows()) row.toggleAttribute("data-marked", marks.has(Number(row.dataset.index)));
  };

  const model: markModel = {
    positionOf: (row) => {
      const index = Number((row as HTMLElement).dataset.index);
      return Number.isInteger(index) && index >= 0 && index < count ? index : null;
    },
    last: () => count - 1,
    marked: () => Array.from(marks).sort((a, b) => a - b),
    set: (positions) => {
      marks = new Set(Array.from(positions).filter((at) => at >= 0 && at < count));
      paint();
    },
    markedRows: () => drawnRows().filter((row) => row.hasAttribute("data-marked")),
    lines: () => model.marked().map((index) => line(index)),
  };
  registerVirtual(table, model);

  let rowsTop = headerOffset(table, area);
  const settings = () => ({
    count,
    getScrollElement: () => area,
    estimateSize: sizeAt,
    scrollToFn: elementScroll,
    observeElementRect: observeRect,
    observeElementOffset,
    overscan: 8,
    scrollMargin: rowsTop,
    onChange: () => report(),
  });
  const virtualizer = new Virtualizer<Element, Element>(settings());

  function report(): void {
    const items = virtualizer.getVirtualItems();
    const start = items.length ? items[0].index : 0;
    const end = items.length ? items[items.length - 1].index + 1 : 0;
    const before = span(0, start);
    const after = span(end, count);
    if (start === range.start && end === range.end && before === range.before && after === range.after) return;
    Object.assign(range, { start, end, before, after });
    emit(table, "range", { ...range });
  }

  const cleanup = virtualizer._didMount();
  virtualizer._willUpdate();
  // The screen listens once it holds the controller: the first window goes out after this call.
  queueMicrotask(report);

  // Rows drawn for a new window take their marks.
  const observer = new MutationObserver(paint);
  observer.observe(table, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-index"] });

  return {
    get start() {
      return range.start;
    },
    get end() {
      return range.end;
    },
    get before() {
      return range.before;
    },
    get after() {
      return range.after;
    },
    update(next) {
      if (next.line) line = next.line;
      if (next.sizeOf) sizeOf = next.sizeOf;
      const counted = next.count !== undefined && next.count !== count;
      if (!counted && !next.sizeOf && !next.remeasure) return;
      if (counted) {
        count = next.count!;
        const kept = model.marked().filter((at) => at < count);
        const lost = kept.length !== marks.size;
        model.set(new Set(kept));
        if (lost) announce(table);
      }
      if (next.remeasure || !options.fixedTop) rowsTop = headerOffset(table, area);
      virtualizer.setOptions(settings());
      // Sizes once estimated are kept by the row window until it is told to forget them.
      if (sizeOf) virtualizer.measure();
      virtualizer._willUpdate();
      report();
    },
    marked: () => model.marked(),
    setMarked: (indexes) => model.set(new Set(indexes)),
    destroy() {
      observer.disconnect();
      cleanup();
      registerVirtual(table, null);
    },
  };
}
