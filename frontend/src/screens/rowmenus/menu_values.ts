// What a cell menu acts on: the distinct values of the picked rows in one column, and the texts the
// menu builds from them (its labels, the copied text, the column filter it sets).
import type { cell } from "../../lib/records";
import { writeList } from "../browser/filter_text";

// The distinct values in the order the picked rows first show them; null is kept apart.
export interface cellValues {
  values: string[];
  nulls: boolean;
}

export function valuesOf(rows: readonly (readonly cell[])[], picked: readonly number[], column: number): cellValues {
  const seen = new Set<string>();
  let nulls = false;
  for (const at of [...picked].sort((a, b) => a - b)) {
    const value = rows[at]?.[column];
    if (value === undefined) continue;
    if (value === null) nulls = true;
    else seen.add(value);
  }
  return { values: [...seen], nulls };
}

export function distinctCount({ values, nulls }: cellValues): number {
  return values.length + (nulls ? 1 : 0);
}

// "value" for one distinct value (null counts as one), else "values".
export function valuesWord(found: cellValues): string {
  return distinctCount(found) === 1 ? "value" : "values";
}

// A long value is shown by its first 31 characters and an ellipsis.
const shownLength = 32;

export function shortened(text: string): string {
  const characters = [...text];
  return characters.length > shownLength ? `${characters.slice(0, shownLength - 1).join("")}…` : text;
}

// What "show only" and "hide" name: NULL, the one value in double quotes, or how many values.
export function whatOf(found: cellValues): string {
  const count = distinctCount(found);
  if (count !== 1) return `these ${count} values`;
  return found.nulls ? "NULL" : `"${shortened(found.values[0])}"`;
}

// The copied text: the one value itself, or every distinct value on a line of its own.
export function copiedValues(found: cellValues): string {
  if (found.values.length === 1 && !found.nulls) return found.values[0];
  return [...found.values, ...(found.nulls ? ["NULL"] : [])].join("\n");
}

// The column filter that shows only (or hides) the values; nulls alone become NULL or NOT NULL.
export function filterTextOf(found: cellValues, show: boolean): string {
  if (found.values.length === 0) return show ? "NULL" : "NOT NULL";
  return `${show ? "=" : "!="}${writeList(found.values)}`;
}
