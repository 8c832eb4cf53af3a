// One facet card's model over the view state: its rows (counted values, then picks no longer counted),
// its head, and the picks it makes in the view's `kept` and `dropped`.
import type { viewState } from "../browser/view";
import { formatNumber } from "../../lib/toolkit/formats";
import { items, type cell, type Count, type Tally } from "../../lib/records";

export type pickState = "in" | "out" | null;

// The lists a pick changes: the table browser's view, or any other screen's kept and dropped values.
export type picks = Pick<viewState, "kept" | "dropped">;

export interface facetRow {
  value: cell;
  count: number | undefined;
  state: pickState;
}

function has(list: readonly cell[] | undefined, value: cell): boolean {
  return (list ?? []).some((one) => one === value);
}

export function stateOf(view: picks, ref: string, value: cell): pickState {
  if (has(view.kept[ref], value)) return "in";
  return has(view.dropped[ref], value) ? "out" : null;
}

// Counted values in the order received, then every pick that was not counted, with no count.
export function cardRows(view: viewState, ref: string, counts: readonly Count[]): facetRow[] {
  const rows: facetRow[] = counts.map(({ value, count }) => ({ value, count, state: stateOf(view, ref, value) }));
  const seen = (value: cell) => rows.some((row) => row.value === value);
  for (const value of [...(view.kept[ref] ?? []), ...(view.dropped[ref] ?? [])]) {
    if (!seen(value)) rows.push({ value, count: undefined, state: stateOf(view, ref, value) });
  }
  return rows;
}

// "{counted} of {total}" while not every value was counted, else the total.
export function cardTotal(tally: Tally | undefined): string {
  if (!tally) return "-";
  const counted = items(tally.counts).length;
  return counted < tally.values ? `${formatNumber(counted)} of ${formatNumber(tally.values)}` : formatNumber(tally.values);
}

function without(map: Record<string, cell[]>, ref: string, value: cell): void {
  const left = (map[ref] ?? []).filter((one) => one !== value);
  if (left.length > 0) map[ref] = left;
  else delete map[ref];
}

// Picks `value` in or out, or takes its pick back.
export function pick(view: picks, ref: string, value: cell, state: pickState): void {
  without(view.kept, ref, value);
  without(view.dropped, ref, value);
  if (state === "in") view.kept[ref] = [...(view.kept[ref] ?? []), value];
  if (state === "out") view.dropped[ref] = [...(view.dropped[ref] ?? []), value];
}

export function hasPicks(view: viewState, ref: string): boolean {
  return (view.kept[ref]?.length ?? 0) + (view.dropped[ref]?.length ?? 0) > 0;
}

export function clearPicks(view: viewState, ref: string): void {
  delete view.kept[ref];
  delete view.dropped[ref];
}

// The card leaves with its picks; its search text stays for when it comes back.
export function removeCard(view: viewState, ref: string): void {
  view.facets = view.facets.filter((one) => one !== ref);
  clearPicks(view, ref);
}

export function addCard(view: viewState, ref: string): void {
  if (!view.facets.includes(ref)) view.facets = [...view.facets, ref];
}
