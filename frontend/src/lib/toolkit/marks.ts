// Marking table rows with the pointer: a press marks a row, Control/Meta toggles, Shift reaches from the
// anchor, and dragging extends the same way as a band. Only one table holds marks at a time; every change
// dispatches `mark` on the table.
import { controlSelector, elementOf, emit, focused, isFormField } from "./dom";
import { bodyRows, isMarkableRow, markedTables, modelOf, scrollAreaOf } from "./tables";

// How a press or band changes the marks: the four ways of the modifiers.
type way = "only" | "toggle" | "extend" | "extendToggle";

function wayOf(event: MouseEvent | KeyboardEvent): way {
  const toggle = event.ctrlKey || event.metaKey;
  if (event.shiftKey) return toggle ? "extendToggle" : "extend";
  return toggle ? "toggle" : "only";
}

function span(from: number, to: number): number[] {
  const [low, high] = from <= to ? [from, to] : [to, from];
  return Array.from({ length: high - low + 1 }, (_, at) => low + at);
}

function withSpan(base: Set<number>, positions: number[], marked: boolean): Set<number> {
  const result = new Set(base);
  for (const at of positions) {
    if (marked) result.add(at);
    else result.delete(at);
  }
  return result;
}

// A band from `origin` to `current`: what the marks become, given the marks before the press.
export interface band {
  way: way;
  origin: number;
  anchor: number;
  before: Set<number>;
}

export function bandMarks(press: band, current: number): Set<number> {
  switch (press.way) {
    case "only":
      return new Set(span(press.origin, current));
    case "toggle":
      return withSpan(press.before, span(press.origin, current), !press.before.has(press.origin));
    case "extend":
      return new Set(span(press.anchor, current));
    case "extendToggle":
      return withSpan(press.before, span(press.anchor, current), press.before.has(press.anchor));
  }
}

// Rows marked in the last press, per table; a Shift press reaches from here (else from the first row).
const anchors = new WeakMap<Element, number>();

function sameSet(a: Set<number>, b: number[]): boolean {
  return a.size === b.length && b.every((at) => a.has(at));
}

// Replaces a table's marks; marking rows of one table clears every other.
export function setMarks(table: Element, positions: Set<number>): void {
  const model = modelOf(table);
  if (!sameSet(positions, model.marked())) {
    model.set(positions);
    announce(table);
  }
  if (positions.size === 0) return;
  for (const other of markedTables(table.ownerDocument)) if (other !== table) setMarks(other, new Set());
}

export function announce(table: Element): void {
  const model = modelOf(table);
  emit(table, "mark", { rows: model.markedRows(), indexes: model.marked() });
}

// Clears the marks of every table; answers whether there were any.
export function clearAllMarks(document: Document): boolean {
  const tables = markedTables(document);
  for (const table of tables) {
    anchors.delete(table);
    setMarks(table, new Set());
  }
  return tables.length > 0;
}

// A press in the empty part of a table's scroll area starts a band from the end.
function insideClientArea(area: Element, event: MouseEvent): boolean {
  const box = area.getBoundingClientRect();
  const left = box.left + area.clientLeft;
  const top = box.top + area.clientTop;
  return event.clientX >= left && event.clientX < left + area.clientWidth && event.clientY >= top && event.clientY < top + area.clientHeight;
}

function tableOfEmptyPress(target: Element, event: MouseEvent): Element | null {
  if (target.closest("tr")) return null;
  const table = target.closest("table") ?? Array.from(target.querySelectorAll("table")).find((inner) => scrollAreaOf(inner) === target);
  if (!table) return null;
  const area = scrollAreaOf(table);
  if (!area || !(area === target || area.contains(target))) return null;
  return insideClientArea(area, event) ? table : null;
}

// The row a press acts on, or null when the press belongs to something else in the row.
function markableRowOf(target: Element): Element | null {
  const row = target.closest("tr");
  if (!row || !isMarkableRow(row) || row.matches("[aria-expanded], [data-facet]")) return null;
  const control = target.closest(controlSelector);
  if (control && row.contains(control)) return null;
  return row;
}

interface drag {
  table: Element;
  press: band;
  current: number;
  moved: boolean;
  narrowTo: number | null;
}

// The position under the pointer while dragging: a row of the table, or the end below its last row.
function positionAt(drag: drag, event: MouseEvent): number | null {
  const document = drag.table.ownerDocument;
  const under = document.elementFromPoint ? document.elementFromPoint(event.clientX, event.clientY) : elementOf(event.target);
  const row = under?.closest("tr");
  const model = modelOf(drag.table);
  if (row && row.closest("table") === drag.table && isMarkableRow(row)) return model.positionOf(row);
  const body = (drag.table as HTMLTableElement).tBodies[0];
  if (body && event.clientY > body.getBoundingClientRect().bottom) return model.last();
  const rows = bodyRows(drag.table);
  if (rows.length && event.clientY > rows[rows.length - 1].getBoundingClientRect().bottom) return model.last();
  return null;
}

function startDrag(table: Element, event: MouseEvent, row: Element | null): drag | null {
  const model = modelOf(table);
  const pressed = row ? model.positionOf(row) : model.last();
  if (pressed === null || pressed < 0) return null;
  const before = new Set(model.marked());
  const chosen = wayOf(event);
  const press: band = { way: chosen, origin: pressed, anchor: anchors.get(table) ?? 0, before };
  if (!row) {
    // From the empty area: without modifiers the band starts from nothing, and nothing is marked yet.
    if (chosen === "only") {
      anchors.delete(table);
      setMarks(table, new Set());
      press.before = new Set();
    }
    if (chosen === "toggle") press.before.delete(pressed);
    return { table, press, current: pressed, moved: false, narrowTo: null };
  }
  if (!event.shiftKey) anchors.set(table, pressed);
  const narrowTo = chosen === "only" && before.has(pressed) ? pressed : null;
  if (narrowTo === null) setMarks(table, bandMarks(press, pressed));
  return { table, press, current: pressed, moved: false, narrowTo };
}

export function installMarks(document: Document): () => void {
  let dragging: drag | null = null;

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0 || event.isPrimary === false) return;
    const target = elementOf(event.target);
    if (!target) return;
    const row = markableRowOf(target);
    const table = row ? row.closest("table") : tableOfEmptyPress(target, event);
    if (!table) return;
    dragging = startDrag(table, event, row);
  };

  // Marking is not selecting text: the press keeps the page's selection out, and moves the focus itself.
  const onMouseDown = (event: MouseEvent) => {
    if (!dragging || event.button !== 0) return;
    event.preventDefault();
    const target = elementOf(event.target);
    const focusable = target?.closest("tr[tabindex]") as HTMLElement | null;
    if (focusable) focusable.focus({ preventScroll: true });
    else (focused(document) as HTMLElement | null)?.blur();
  };

  const onPointerMove = (event: PointerEvent) => {
    if (!dragging) return;
    if ((event.buttons & 1) === 0) return end();
    const at = positionAt(dragging, event);
    if (at === null || at === dragging.current) return;
    dragging.current = at;
    dragging.moved = true;
    setMarks(dragging.table, bandMarks(dragging.press, at));
  };

  const end = () => {
    if (dragging && !dragging.moved && dragging.narrowTo !== null) setMarks(dragging.table, new Set([dragging.narrowTo]));
    dragging = null;
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.key.toLowerCase() !== "a" || event.shiftKey || event.altKey) return;
    if (!(event.ctrlKey || event.metaKey)) return;
    const active = focused(document);
    if (active && (isFormField(active) || active.closest("[role=menu], menu, [contenteditable]"))) return;
    const [table] = markedTables(document);
    if (!table) return;
    const last = modelOf(table).last();
    setMarks(table, new Set(Array.from({ length: last + 1 }, (_, at) => at)));
    event.preventDefault();
  };

  document.addEventListener("pointerdown", onPointerDown);
  document.addEventListener("mousedown", onMouseDown);
  document.addEventListener("pointermove", onPointerMove);
  document.addEventListener("pointerup", end);
  document.addEventListener("pointercancel", end);
  document.addEventListener("keydown", onKeyDown);
  return () => {
    dragging = null;
    document.removeEventListener("pointerdown", onPointerDown);
    document.removeEventListener("mousedown", onMouseDown);
    document.removeEventListener("pointermove", onPointerMove);
    document.removeEventListener("pointerup", end);
    document.removeEventListener("pointercancel", end);
    document.removeEventListener("keydown", onKeyDown);
  };
}
