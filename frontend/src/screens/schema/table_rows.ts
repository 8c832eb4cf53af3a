// The tree's table rows, drawn by hand: a keystroke in the filter can bring dozens of them in at once, and
// a row cloned from a template and patched costs a fraction of a component block made for it. Each slot
// (see row_slots.ts) keeps its element; a row's texts and attributes are set only when they change. The
// page's own rows (servers, databases, saved views, edit forms) stay where the page draws them: table rows
// are put just before the page's row that follows them in the tree, or before `end`.
import { placeRun } from "../../lib/toolkit/dom";
import type { placedRow } from "./row_slots";
import { rowsText, sizeText, type treeRow } from "./schema_tree";

type tableRow = Extract<treeRow, { kind: "table" }>;

interface drawnRow {
  element: HTMLTableRowElement;
  row: tableRow;
  // What the element shows, so that only changes touch it.
  shown: { index: number; key: string; level: number; selected: boolean; name: string; count: string; faint: boolean; size: string };
}

export class tableRows {
  #drawn = new Map<string, drawnRow>();
  #byElement = new WeakMap<Element, drawnRow>();
  #template: HTMLTableRowElement | undefined;

  // Draws the table rows of `placed` (the tree's rows from `start` on) into `body`. The page's rows for
  // the others carry their tree index in `data-index`.
  draw(body: HTMLTableSectionElement, placed: readonly placedRow[], start: number, selectedKey: string | undefined, end: Element): void {
    const pageRows = new Map<number, Element>();
    for (const child of body.children) {
      if (!this.#byElement.has(child) && child.hasAttribute("data-index")) pageRows.set(Number(child.getAttribute("data-index")), child);
    }
    const kept = new Set<string>();
    let run: HTMLTableRowElement[] = [];
    const putBefore = (next: Element) => {
      placeRun(body, run, next);
      run = [];
    };
    placed.forEach(({ row, slot }, at) => {
      const index = start + at;
      if (row.kind !== "table") {
        const element = pageRows.get(index);
        if (element) putBefore(element);
        return;
      }
      kept.add(slot);
      run.push(this.#paint(body, slot, row, index, row.key === selectedKey));
    });
    putBefore(end);
    for (const [slot, drawn] of this.#drawn) {
      if (kept.has(slot)) continue;
      drawn.element.remove();
      this.#drawn.delete(slot);
    }
  }

  // The table row drawn in the row holding `target`, if one is.
  rowOf(target: EventTarget | null): tableRow | undefined {
    const element = target instanceof Element ? target.closest("tr") : null;
    return element ? this.#byElement.get(element)?.row : undefined;
  }

  #paint(body: HTMLTableSectionElement, slot: string, row: tableRow, index: number, selected: boolean): HTMLTableRowElement {
    let drawn = this.#drawn.get(slot);
    if (!drawn) {
      drawn = { element: this.#made(body.ownerDocument), row, shown: { index: -1, key: "", level: 0, selected: false, name: "", count: "", faint: false, size: "" } };
      this.#drawn.set(slot, drawn);
      this.#byElement.set(drawn.element, drawn);
      // A new element takes every attribute below; its texts are empty, as `shown` says.
      drawn.shown.selected = !selected;
    }
    drawn.row = row;
    const { element, shown } = drawn;
    const [name, count, size] = element.cells;
    const counted = rowsText(row.table);
    const faint = row.table.rows === null || row.table.rows === undefined;
    if (shown.index !== index) element.setAttribute("data-index", String((shown.index = index)));
    if (shown.key !== row.key) element.setAttribute("data-key", (shown.key = row.key));
    if (shown.level !== row.level) element.setAttribute("aria-level", String((shown.level = row.level)));
    if (shown.selected !== selected) element.setAttribute("aria-selected", String((shown.selected = selected)));
    if (shown.name !== row.table.name) name.textContent = shown.name = row.table.name;
    if (shown.count !== counted) count.textContent = shown.count = counted;
    if (shown.faint !== faint) count.classList.toggle("faint", (shown.faint = faint));
    const sized = sizeText(row.table);
    if (shown.size !== sized) size.textContent = shown.size = sized;
    return element;
  }

  #made(document: Document): HTMLTableRowElement {
    if (this.#template?.ownerDocument !== document) {
      this.#template = document.createElement("tr");
      this.#template.setAttribute("data-menu", "schema-table-menu");
      for (const classes of ["name code", "count", "size"]) this.#template.insertCell().className = classes;
    }
    return this.#template.cloneNode(true) as HTMLTableRowElement;
  }
}
