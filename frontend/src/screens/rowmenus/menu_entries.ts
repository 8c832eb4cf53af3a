// The entries of the cell and header menus: their labels, actions and whether they can be chosen, from
// the target column, the picked values and what the server offers.
import { valuesWord, whatOf, type cellValues } from "./menu_values";

export const copyFormatsMenu = "row-copy-formats";
export const exportFormatsMenu = "row-export-formats";

export interface menuEntry {
  label: string;
  // The action the `menu` event carries; a submenu entry names its menu instead.
  action: string;
  disabled: boolean;
  submenu?: string;
}

export interface menuContext {
  // The target column's key; empty, or a measure ("#0"), disables what acts on a column.
  key: string;
  features: { export: boolean; charts: boolean; shape: boolean };
  // The view's grouped references, and whether the shown rows are groups.
  group: readonly string[];
  grouped: boolean;
  picked: number;
}

export function actsOnColumn(key: string): boolean {
  return key !== "" && !key.startsWith("#");
}

const entry = (label: string, action: string, disabled = false): menuEntry => ({ label, action, disabled });

// Facet, chart, group by and hide: the column entries both menus share.
function columnEntries(context: menuContext): menuEntry[] {
  const off = !actsOnColumn(context.key);
  return [
    entry("facet column", "facet", off),
    ...(context.features.charts ? [entry("chart column", "chart", off)] : []),
    ...(context.features.shape ? [entry("group by column", "group", off || context.group.includes(context.key))] : []),
    entry("hide column", "hide-column", off),
  ];
}

function exportEntry(context: menuContext): menuEntry[] {
  return context.features.export ? [{ ...entry("export rows as", ""), submenu: exportFormatsMenu }] : [];
}

export function cellEntries(context: menuContext, found: cellValues): menuEntry[] {
  const rows = context.picked === 1 ? "row" : "rows";
  const off = !actsOnColumn(context.key);
  const what = whatOf(found);
  return [
    ...(context.features.export ? [{ ...entry(`copy ${context.picked} ${rows} as`, ""), submenu: copyFormatsMenu }] : []),
    entry(`copy ${valuesWord(found)}`, "copy-values"),
    entry("copy column names", "copy-names"),
    entry(`show only ${what}`, "show-only", off),
    entry(`hide ${what}`, "hide-values", off),
    ...columnEntries(context),
    ...exportEntry(context),
  ];
}

export function headerEntries(context: menuContext): menuEntry[] {
  const unsorted = context.key === "";
  return [
    entry("sort ascending", "sort-ascending", unsorted),
    entry("sort descending", "sort-descending", unsorted),
    ...columnEntries(context),
    entry("copy column names", "copy-names"),
    ...exportEntry(context),
  ];
}
