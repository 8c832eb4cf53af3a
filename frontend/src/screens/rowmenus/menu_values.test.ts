import { describe, expect, it } from "vitest";

import type { cell } from "../../lib/records";
import { parseFilter } from "../browser/filter_text";
import { copiedValues, filterTextOf, valuesOf, valuesWord, whatOf } from "./menu_values";

const long = "abcdefghijklmnopqrstuvwxyz0123456789"; // 36 characters
const exactly32 = "x".repeat(32);

// Rows of one column; the picks name the rows the menu acts on.
const column = (...values: cell[]) => values.map((value) => ["other", value]);

describe("the values of a cell menu", () => {
  const cases: { name: string; rows: cell[][]; picked: number[]; what: string; word: string; show: string; hide: string; copied: string }[] = [
    { name: "a picked NULL", rows: column(null, "a"), picked: [0], what: "NULL", word: "value", show: "NULL", hide: "NOT NULL", copied: "NULL" },
    { name: "two NULLs are one value", rows: column(null, null), picked: [0, 1], what: "NULL", word: "value", show: "NULL", hide: "NOT NULL", copied: "NULL" },
    { name: "one plain value", rows: column("berlin"), picked: [0], what: '"berlin"', word: "value", show: "=berlin", hide: "!=berlin", copied: "berlin" },
    { name: "a value over 32 characters is cut in the label only", rows: column(long), picked: [0], what: `"${long.slice(0, 31)}…"`, word: "value", show: `=${long}`, hide: `!=${long}`, copied: long },
    { name: "exactly 32 characters stay whole", rows: column(exactly32), picked: [0], what: `"${exactly32}"`, word: "value", show: `=${exactly32}`, hide: `!=${exactly32}`, copied: exactly32 },
    { name: "two picked values", rows: column("a", "b"), picked: [0, 1], what: "these 2 values", word: "values", show: "=a, b", hide: "!=a, b", copied: "a\nb" },
    { name: "repeats count once, in row order", rows: column("b", "a", "b"), picked: [2, 1, 0], what: "these 2 values", word: "values", show: "=b, a", hide: "!=b, a", copied: "b\na" },
    { name: "a comma is quoted", rows: column("a, b", "c"), picked: [0, 1], what: "these 2 values", word: "values", show: '="a, b", c', hide: '!="a, b", c', copied: "a, b\nc" },
    { name: "quotes are doubled", rows: column('say "hi"'), picked: [0], what: '"say "hi""', word: "value", show: '="say ""hi"""', hide: '!="say ""hi"""', copied: 'say "hi"' },
    { name: "a value and NULL: the filter leaves NULL out", rows: column("a", null), picked: [0, 1], what: "these 2 values", word: "values", show: "=a", hide: "!=a", copied: "a\nNULL" },
    { name: "rows not picked do not count", rows: column("a", "b", "c"), picked: [1], what: '"b"', word: "value", show: "=b", hide: "!=b", copied: "b" },
  ];

  it.each(cases)("$name", ({ rows, picked, what, word, show, hide, copied }) => {
    const found = valuesOf(rows, picked, 1);
    expect(whatOf(found)).toBe(what);
    expect(valuesWord(found)).toBe(word);
    expect(filterTextOf(found, true)).toBe(show);
    expect(filterTextOf(found, false)).toBe(hide);
    expect(copiedValues(found)).toBe(copied);
  });

  it("cuts long values by characters, not by UTF-16 units", () => {
    const wide = "ü".repeat(20) + "😀".repeat(20);
    expect(whatOf(valuesOf(column(wide), [0], 1))).toBe(`"${"ü".repeat(20)}${"😀".repeat(11)}…"`);
  });
});

describe("the filter a menu writes reads back as the values it was made from", () => {
  const cases: { values: cell[]; show: boolean; op: string; expected: string[] }[] = [
    { values: ["a"], show: true, op: "=", expected: ["a"] },
    { values: ["a", "b"], show: true, op: "in", expected: ["a", "b"] },
    { values: ["a, b", ' "q" ', "plain"], show: false, op: "not in", expected: ["a, b", ' "q" ', "plain"] },
    { values: [""], show: true, op: "=", expected: [""] },
    { values: [null], show: true, op: "is null", expected: [] },
    { values: [null], show: false, op: "is not null", expected: [] },
  ];

  it.each(cases)("$values shown=$show parses as $op", ({ values, show, op, expected }) => {
    const found = valuesOf(column(...values), values.map((_, at) => at), 1);
    const condition = parseFilter(filterTextOf(found, show), "t.c", "category");
    expect(condition).toMatchObject({ op, ref: "t.c", values: expected });
  });
});
