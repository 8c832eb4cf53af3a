// Tree tables (`table[role=treegrid]`): rows carry `aria-level` and, when they have children,
// `aria-expanded`. Clicking an expandable row or the arrow keys ask for `expand`; the screen opens or
// closes the row. The focused row is the only one Tab reaches.
import { controlSelector, elementOf, emit } from "./dom";

const treeRow = "table[role=treegrid] tbody tr[aria-level]";

function levelOf(row: Element): number {
  return Number(row.getAttribute("aria-level")) || 1;
}

function shownRows(tree: Element): HTMLElement[] {
  return Array.from(tree.querySelectorAll<HTMLElement>("tbody tr[aria-level]")).filter((row) => !row.hidden && row.closest("table") === tree);
}

// Makes `row` the tree's one row in the Tab order.
export function rove(row: HTMLElement): void {
  const tree = row.closest("table");
  if (!tree) return;
  for (const other of shownRows(tree)) other.tabIndex = other === row ? 0 : -1;
}

function moveTo(row: HTMLElement | undefined): void {
  if (!row) return;
  rove(row);
  row.focus();
}

function askExpand(row: Element, expanded: boolean): void {
  emit(row, "expand", { expanded });
}

// The nearest row above with a lower level: the row's parent.
function parentOf(rows: HTMLElement[], at: number): HTMLElement | undefined {
  const level = levelOf(rows[at]);
  for (let above = at - 1; above >= 0; above--) if (levelOf(rows[above]) < level) return rows[above];
  return undefined;
}

function onTreeKey(row: HTMLElement, key: string): boolean {
  const tree = row.closest("table")!;
  const rows = shownRows(tree);
  const at = rows.indexOf(row);
  const state = row.getAttribute("aria-expanded");
  switch (key) {
    case "ArrowDown":
      moveTo(rows[at + 1]);
      return true;
    case "ArrowUp":
      moveTo(rows[at - 1]);
      return true;
    case "ArrowRight":
      if (state === "false") askExpand(row, true);
      else if (state === "true") moveTo(rows[at + 1]);
      return true;
    case "ArrowLeft":
      if (state === "true") askExpand(row, false);
      else moveTo(parentOf(rows, at));
      return true;
  }
  return false;
}

// Keeps exactly one row of each tree in the Tab order as rows come and go.
function settleTabOrder(tree: Element): void {
  const rows = shownRows(tree);
  if (rows.length === 0) return;
  const reachable = rows.filter((row) => row.tabIndex === 0 && row.hasAttribute("tabindex"));
  if (reachable.length === 1) return;
  rove(reachable[0] ?? rows[0]);
}

export function installTrees(document: Document): () => void {
  const onClick = (event: MouseEvent) => {
    const target = elementOf(event.target);
    const row = target?.closest(treeRow);
    if (!row || !row.hasAttribute("aria-expanded")) return;
    const control = target!.closest(controlSelector);
    if (control && row.contains(control)) return;
    askExpand(row, row.getAttribute("aria-expanded") !== "true");
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    const row = elementOf(event.target)?.closest(treeRow) as HTMLElement | null;
    if (row && row === event.target && onTreeKey(row, event.key)) event.preventDefault();
  };
  const onFocusIn = (event: FocusEvent) => {
    const row = elementOf(event.target)?.closest(treeRow) as HTMLElement | null;
    if (row) rove(row);
  };
  const observer = new MutationObserver((records) => {
    const trees = new Set<Element>();
    for (const record of records) {
      const tree = elementOf(record.target)?.closest("table[role=treegrid]");
      if (tree) trees.add(tree);
      for (const added of record.addedNodes) {
        if (added.nodeType !== 1) continue;
        const element = added as Element;
        if (element.matches("table[role=treegrid]")) trees.add(element);
        for (const inner of element.querySelectorAll("table[role=treegrid]")) trees.add(inner);
      }
    }
    trees.forEach(settleTabOrder);
  });
  observer.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["hidden"] });
  for (const tree of document.querySelectorAll("table[role=treegrid]")) settleTabOrder(tree);
  document.addEventListener("click", onClick);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("focusin", onFocusIn);
  return () => {
    observer.disconnect();
    document.removeEventListener("click", onClick);
    document.removeEventListener("keydown", onKeyDown);
    document.removeEventListener("focusin", onFocusIn);
  };
}
