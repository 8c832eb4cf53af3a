// How the grid shows a cell, and how wide a column is drawn.
import type { cell } from "../../lib/records";
import { formatNumber } from "../../lib/toolkit/formats";
import type { columnSize } from "./session";

const integer = /^-?\d+$/;

// Whether a number column's values are counts or amounts, not identifiers (which read better unbroken).
function groupsDigits(kind: string, label: string): boolean {
  return kind === "number" && !label.toLowerCase().endsWith("id");
}

// The text a cell shows: NULL for null, "-" for an empty text, safe integers of a number column with
// thousands separators, anything else as it came.
export function cellText(value: cell, kind: string, label: string): string {
  if (value === null) return "NULL";
  if (value === "") return "-";
  if (groupsDigits(kind, label) && integer.test(value)) {
    const number = Number(value);
    if (Number.isSafeInteger(number)) return formatNumber(number);
  }
  return value;
}

// How a cell is styled: numbers right-aligned, NULL and empty faint, other values in the code font.
export function cellLook(value: cell, kind: string): string {
  const faint = value === null || value === "" ? "faint" : "code";
  return kind === "number" ? `${faint} numeric` : faint;
}

const narrowest = 6;
const widest = 60;
const padding = 3;

// A column's width in characters from its label and the shown texts of the loaded rows; a column whose
// widest text passes the limit grows with the room instead.
export function columnWidth(label: string, texts: Iterable<string>): columnSize {
  let wanted = [...label].length + 2;
  for (const text of texts) wanted = Math.max(wanted, [...text].length);
  return { width: Math.min(Math.max(wanted, narrowest), widest) + padding, grows: wanted > widest };
}
