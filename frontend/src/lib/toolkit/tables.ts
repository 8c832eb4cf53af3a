// The marked rows of a table, seen the same way for ordinary tables (marks are `data-marked` attributes
// on the rows) and for tables with virtual rows (marks are absolute indexes kept by their controller).
import { squeeze, visibleText } from "./dom";

// What marking, copying and the row buttons need of a table.
export interface markModel {
  // The row's position: among the visible body rows, or its `data-index` for virtual rows.
  positionOf(row: Element): number | null;
  // The last position, -1 without rows.
  last(): number;
  // Marked positions, ascending.
  marked(): number[];
  // Replaces the marks.
  set(positions: Set<number>): void;
  // The drawn rows that are marked.
  markedRows(): Element[];
  // The marked rows as copied text, one line each.
  lines(): string[];
}

// Rows that never take marks: group rows, the empty-message row and the gap rows of virtual tables.
const skipped = "[data-group], [data-empty], [data-gap]";

// The table's own body rows that a user sees and may mark.
export function bodyRows(table: Element): HTMLTableRowElement[] {
  const rows: HTMLTableRowElement[] = [];
  for (const body of (table as HTMLTableElement).tBodies ?? []) {
    for (const row of body.rows) if (!row.matches(skipped) && !row.hidden) rows.push(row);
  }
  return rows;
}

export function isMarkableRow(row: Element): boolean {
  return row.matches("tbody > tr") && !row.matches(skipped) && !(row as HTMLElement).hidden;
}

// A row as copied text: its cells' visible texts (not the actions column), tab-separated.
export function rowLine(row: HTMLTableRowElement): string {
  const cells = Array.from(row.cells).filter((cell) => !cell.hasAttribute("data-actions") && !cell.hidden);
  return cells.map((cell) => squeeze(visibleText(cell))).join("\t");
}

// The element that scrolls a table's rows: the nearest scrolling ancestor, else the table's parent.
export function scrollAreaOf(table: Element): Element | null {
  const view = table.ownerDocument.defaultView;
  for (let at = table.parentElement; at && view; at = at.parentElement) {
    const overflow = view.getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return table.parentElement;
}

const virtualModels = new WeakMap<Element, markModel>();

export function registerVirtual(table: Element, model: markModel | null): void {
  if (model) virtualModels.set(table, model);
  else virtualModels.delete(table);
}

export function isVirtual(table: Element): boolean {
  return virtualModels.has(table);
}

function ordinaryModel(table: Element): markModel {
  return {
    positionOf: (row) => {
      const at = bodyRows(table).indexOf(row as HTMLTableRowElement);
      return at < 0 ? null : at;
    },
    last: () => bodyRows(table).length - 1,
    marked: () => bodyRows(table).flatMap((row, at) => (row.hasAttribute("data-marked") ? [at] : [])),
    set: (positions) => {
      // Marks on rows hidden since they were marked go too.
      for (const body of (table as HTMLTableElement).tBodies) for (const row of body.rows) row.removeAttribute("data-marked");
      bodyRows(table).forEach((row, at) => {
        if (positions.has(at)) row.setAttribute("data-marked", "");
      });
    },
    markedRows: () => bodyRows(table).filter((row) => row.hasAttribute("data-marked")),
    lines: () => bodyRows(table).filter((row) => row.hasAttribute("data-marked")).map(rowLine),
  };
}

export function modelOf(table: Element): markModel {
  return virtualModels.get(table) ?? ordinaryModel(table);
}

// Tables that hold marks, in document order.
export function markedTables(document: Document): Element[] {
  return Array.from(document.querySelectorAll("table")).filter((table) => modelOf(table).marked().length > 0);
}
