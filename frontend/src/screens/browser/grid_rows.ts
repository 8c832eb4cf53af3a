// The grid's rows in view, drawn by hand: a new answer changes every cell of some fifty rows at once, and
// writing a cell's text straight into its element costs a small part of what a component block per row
// spends on the same change. A row that stays in view keeps its element; a row scrolled out lends its
// element to one scrolled in; a cell's text and look are written only when they change.
import type { cell } from "../../lib/records";
import { placeRun } from "../../lib/toolkit/dom";
import { cellLook, cellText } from "./cells";
import type { columnSpan } from "./column_window";

export interface gridColumn {
  kind: string;
  label: string;
}

interface drawnRow {
  element: HTMLTableRowElement;
  index: number;
  current: boolean;
  // What each cell shows, so that only changes touch it.
  texts: string[];
  looks: string[];
}

export class gridRows {
  #drawn = new Map<number, drawnRow>();
  #template: HTMLTableRowElement | undefined;

  // Draws rows start..end-1 of `rows` directly before `endGap` (the gap row standing for the rows below),
  // the `cursor` row marked current; only the cells of the columns in `shown` are filled.
  draw(
    rows: readonly (readonly cell[])[],
    start: number,
    end: number,
    columns: readonly gridColumn[],
    cursor: number | null,
    endGap: Element,
    shown: columnSpan = { from: 0, to: columns.length },
  ): void {
    const body = endGap.parentElement;
    if (!body) return;
    if (this.#template?.cells.length !== columns.length || this.#template.ownerDocument !== body.ownerDocument) {
      this.clear();
      this.#template = template(body.ownerDocument, columns.length);
    }
    const last = Math.min(end, rows.length);
    const spare: drawnRow[] = [];
    for (const [index, drawn] of this.#drawn) {
      if (index >= start && index < last) continue;
      this.#drawn.delete(index);
      // The focused row never comes back as another row: it leaves, as the row it was.
      if (drawn.element.contains(body.ownerDocument.activeElement)) drawn.element.remove();
      else spare.push(drawn);
    }
    const inOrder: HTMLTableRowElement[] = [];
    for (let index = start; index < last; index++) {
      const drawn = this.#drawn.get(index) ?? spare.pop() ?? this.#made();
      this.#drawn.set(index, drawn);
      paint(drawn, index, rows[index], columns, index === cursor, shown);
      inOrder.push(drawn.element);
    }
    for (const drawn of spare) drawn.element.remove();
    placeRun(body, inOrder, endGap);
  }

  // Takes every drawn row away.
  clear(): void {
    for (const drawn of this.#drawn.values()) drawn.element.remove();
    this.#drawn.clear();
  }

  #made(): drawnRow {
    const element = this.#template!.cloneNode(true) as HTMLTableRowElement;
    const width = element.cells.length;
    return { element, index: -1, current: false, texts: new Array(width).fill(""), looks: new Array(width).fill("") };
  }
}

function template(document: Document, width: number): HTMLTableRowElement {
  const row = document.createElement("tr");
  row.tabIndex = -1;
  for (let c = 0; c < width; c++) row.insertCell().setAttribute("data-col", String(c));
  return row;
}

function paint(drawn: drawnRow, index: number, row: readonly cell[] | undefined, columns: readonly gridColumn[], current: boolean, shown: columnSpan): void {
  const { element, texts, looks } = drawn;
  if (drawn.index !== index) {
    drawn.index = index;
    element.setAttribute("data-row", String(index));
    element.setAttribute("data-index", String(index));
  }
  if (drawn.current !== current) {
    drawn.current = current;
    if (current) element.setAttribute("aria-current", "true");
    else element.removeAttribute("aria-current");
  }
  const cells = element.cells;
  columns.forEach((column, c) => {
    const value = row?.[c] ?? null;
    // A cell out of view is empty: no shown text is empty (an empty value shows "-").
    const filled = c >= shown.from && c < shown.to;
    const text = filled ? cellText(value, column.kind, column.label) : "";
    if (texts[c] !== text) {
      texts[c] = text;
      const written = cells[c].firstChild;
      if (written instanceof Text) written.data = text;
      else cells[c].textContent = text;
    }
    const look = filled ? cellLook(value, column.kind) : "";
    if (looks[c] !== look) cells[c].className = looks[c] = look;
  });
}
