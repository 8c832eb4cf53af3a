// What the menu entries change in the view state.
import type { viewState } from "../browser/view";
import { filterTextOf, type cellValues } from "./menu_values";

// "show only" and "hide" write the column's filter text.
export function filterValues(view: viewState, key: string, found: cellValues, show: boolean): void {
  view.filters[key] = filterTextOf(found, show);
}

export function sortAlone(view: viewState, key: string, descending: boolean): void {
  view.sort = [{ key, descending }];
}

export function groupBy(view: viewState, key: string): void {
  if (!view.group.includes(key)) view.group = [...view.group, key];
}

// A grouped view shows its grouped columns, so hiding one there ungroups it.
export function hideColumn(view: viewState, key: string, grouped: boolean): void {
  if (grouped) view.group = view.group.filter((ref) => ref !== key);
  else view.columns = view.columns.filter((ref) => ref !== key);
}
