// Names for the drawn rows of the tree that let the page reuse a table row's elements for other tables
// instead of making new ones, and keep the drawn elements in their order, so that none is moved:
// - when only the scroll position changes, a table row that stays keeps its name and one that comes in
//   takes, in order, the names of those that left;
// - when the tree itself changes (a keystroke in the filter), table rows take the names in the order they
//   were drawn, so each element shows whichever table now stands in its place.
// Servers, databases and saved views are named by their own key, so what is drawn with them (an edit
// form) stays theirs.
import type { treeRow } from "./schema_tree";

export interface placedRow {
  row: treeRow;
  slot: string;
}

export class rowSlots {
  // The slots of the drawn table rows in drawn order, and each one's slot by the row's key.
  private order: string[] = [];
  private held = new Map<string, string>();
  private tree: readonly treeRow[] | undefined;
  private made = 0;

  // `rows` are the drawn rows out of `tree`. `pinned` is the key of the row holding the focus: its slot
  // is not handed on, so the focus never lands on a row that shows another table.
  place(rows: readonly treeRow[], tree: readonly treeRow[], pinned?: string): placedRow[] {
    const scrolled = tree === this.tree;
    const pinnedSlot = pinned === undefined ? undefined : this.held.get(pinned);
    const staying = new Set<string>();
    if (scrolled) for (const row of rows) if (row.kind === "table" && this.held.has(row.key)) staying.add(this.held.get(row.key)!);
    const free = this.order.filter((slot) => slot !== pinnedSlot && !staying.has(slot));
    const held = new Map<string, string>();
    let freed = 0;
    const placed = rows.map((row) => {
      if (row.kind !== "table") return { row, slot: `=${row.key}` };
      const kept = scrolled || row.key === pinned ? this.held.get(row.key) : undefined;
      const slot = kept ?? free[freed++] ?? `#${this.made++}`;
      held.set(row.key, slot);
      return { row, slot };
    });
    this.tree = tree;
    this.held = held;
    this.order = placed.flatMap(({ row, slot }) => (row.kind === "table" ? [slot] : []));
    return placed;
  }
}
