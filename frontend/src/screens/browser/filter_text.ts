// The language of the filter boxes under the column headers: a short text becomes one condition on
// that column, read according to the column's kind.
import type { Condition } from "../../lib/records";

const words: Record<string, string> = {
  NULL: "is null",
  "NOT NULL": "is not null",
  EMPTY: "is empty",
  "NOT EMPTY": "is not empty",
};

// Tested in this order, so that ">=" wins over ">" and "!=" over "!".
const prefixes: readonly (readonly [string, string])[] = [
  [">=", ">="],
  ["<=", "<="],
  ["!=", "!="],
  ["<>", "!="],
  [">", ">"],
  ["<", "<"],
  ["=", "="],
  ["^", "starts with"],
  ["~", "matches"],
  ["!", "not contains"],
];

function leaf(op: string, ref: string, values: string[]): Condition {
  return { op, ref, values, any: false, children: [] };
}

// The condition that `text` stands for on the column `ref` of kind `kind`, or undefined for a blank text.
export function parseFilter(text: string, ref: string, kind: string): Condition | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  const word = words[trimmed.toUpperCase()];
  if (word) return leaf(word, ref, []);
  for (const [prefix, op] of prefixes) {
    if (trimmed.startsWith(prefix)) return withOperator(op, ref, trimmed.slice(prefix.length).trim());
  }
  const range = (kind === "number" || kind === "time") && trimmed.includes("..");
  if (range) {
    const [from, to] = trimmed.split("..");
    return leaf("between", ref, [from.trim(), to.trim()]);
  }
  if (kind === "number") return withOperator("=", ref, trimmed);
  if (kind === "time") return leaf("period", ref, [trimmed]);
  return leaf("contains", ref, [trimmed]);
}

// "=" and "!=" take a list: several items test membership, one an equality.
function withOperator(op: string, ref: string, value: string): Condition {
  if (op !== "=" && op !== "!=") return leaf(op, ref, [value]);
  const list = readList(value);
  if (list.length > 1) return leaf(op === "=" ? "in" : "not in", ref, list);
  return leaf(op, ref, list.length === 1 ? list : [""]);
}

// The items of a comma-separated list. A double-quoted item keeps commas and blanks, "" inside it stands
// for one quote, and anything after its closing quote up to the next comma is ignored; a bare item is
// trimmed and counts only when something is left.
export function readList(text: string): string[] {
  const found: string[] = [];
  let at = 0;
  while (at < text.length) {
    while (at < text.length && /\s/.test(text[at])) at++;
    if (at >= text.length) break;
    if (text[at] === '"') {
      const [item, end] = quotedItem(text, at + 1);
      found.push(item);
      at = nextComma(text, end) + 1;
      continue;
    }
    const comma = nextComma(text, at);
    const item = text.slice(at, comma).trim();
    if (item !== "") found.push(item);
    at = comma + 1;
  }
  return found;
}

// Reads a quoted item starting after its opening quote; answers the item and where its closing quote ends.
function quotedItem(text: string, from: number): [string, number] {
  let item = "";
  let at = from;
  while (at < text.length) {
    if (text[at] !== '"') {
      item += text[at++];
    } else if (text[at + 1] === '"') {
      item += '"';
      at += 2;
    } else {
      return [item, at + 1];
    }
  }
  return [item, at];
}

function nextComma(text: string, from: number): number {
  const comma = text.indexOf(",", from);
  return comma < 0 ? text.length : comma;
}

// One value as a list item: plain when it reads back unchanged, else quoted with its quotes doubled.
// An empty value is quoted too, since a bare empty item is no item.
export function writeListItem(value: string): string {
  const plain = value !== "" && !value.includes(",") && !value.includes('"') && value.trim() === value;
  return plain ? value : `"${value.replaceAll('"', '""')}"`;
}

// Values as a list that `readList` reads back as the same values.
export function writeList(values: readonly string[]): string {
  return values.map(writeListItem).join(", ");
}
