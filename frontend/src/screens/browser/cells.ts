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

// Characters as code points, without building an array per text.
function characters(text: string): number {
  let count = text.length;
  for (let at = 0; at < text.length; at++) {
    const unit = text.charCodeAt(at);
    if (unit >= 0xdc00 && unit <= 0xdfff && at > 0) {
      const before = text.charCodeAt(at - 1);
      if (before >= 0xd800 && before <= 0xdbff) count--;
    }
  }
  return count;
}

const narrowest = 6;
const widest = 60;
const padding = 3;

// A column's width in characters from its label and the shown texts of the loaded rows; a column whose
// widest text passes the limit grows with the room instead.
export function columnWidth(label: string, texts: Iterable<string>): columnSize {
  let wanted = characters(label) + 2;
  for (const text of texts) if (text.length > wanted) wanted = Math.max(wanted, characters(text));
  return { width: Math.min(Math.max(wanted, narrowest), widest) + padding, grows: wanted > widest };
}
