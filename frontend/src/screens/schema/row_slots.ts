// Names for the drawn rows of the tree that let the page reuse a table row's elements for the next table
// instead of making new ones: when the filter or the scroll position changes, a table row that stays keeps
// its name, one that comes in takes the name of one that left, and only the rest get new names. Servers,
// databases and saved views are named by their own key, so what is drawn with them (an edit form) stays theirs.
import type { treeRow } from "./schema_tree";

export interface placedRow {
  row: treeRow;
  slot: string;
}

export class rowSlots {
  // Each drawn table row's slot, by the row's key.
  private held = new Map<string, string>();
  private made = 0;

  // `pinned` is the key of the row holding the focus: its slot is not handed on, so the focus never lands
  // on a row that shows another table.
  place(rows: readonly treeRow[], pinned?: string): placedRow[] {
    const staying = new Set<string>();
    for (const row of rows) if (row.kind === "table") staying.add(row.key);
    const free: string[] = [];
    for (const [key, slot] of this.held) if (!staying.has(key) && key !== pinned) free.push(slot);
    const held = new Map<string, string>();
    const placed = rows.map((row) => {
      if (row.kind !== "table") return { row, slot: `=${row.key}` };
      const slot = this.held.get(row.key) ?? free.pop() ?? `#${this.made++}`;
      held.set(row.key, slot);
      return { row, slot };
    });
    this.held = held;
    return placed;
  }
}
