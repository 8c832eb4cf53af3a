// Sortable headers: a header cell with `aria-sort` holds a button; clicking it asks for the other order.
// The screen decides what to sort and writes the new `aria-sort`.
import { elementOf, emit } from "./dom";

export function installSort(document: Document): () => void {
  const onClick = (event: MouseEvent) => {
    const button = elementOf(event.target)?.closest("button");
    const cell = button?.closest("th[aria-sort]");
    if (!button || !cell || button.parentElement?.closest("th") !== cell) return;
    const direction = cell.getAttribute("aria-sort") === "ascending" ? "descending" : "ascending";
    emit(cell, "sort", { direction });
  };
  document.addEventListener("click", onClick);
  return () => document.removeEventListener("click", onClick);
}
