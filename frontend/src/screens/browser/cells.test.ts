import { describe, expect, it } from "vitest";

import { cellLook, cellText, columnWidth } from "./cells";

describe("cellText", () => {
  // value, kind, label, shown text
  const cases: [string | null, string, string, string][] = [
    [null, "number", "amount", "NULL"],
    [null, "category", "name", "NULL"],
    ["", "category", "name", "-"],
    ["", "number", "amount", "-"],
    ["1234567", "number", "duration_ms", "1,234,567"],
    ["-1234", "number", "delta", "-1,234"],
    ["999", "number", "n", "999"],
    ["0", "number", "n", "0"],
    ["1234567", "number", "user_id", "1234567"],
    ["1234567", "number", "ID", "1234567"],
    ["1234567", "number", "paid", "1234567"],
    ["9007199254740991", "number", "n", "9,007,199,254,740,991"],
    ["-9007199254740991", "number", "n", "-9,007,199,254,740,991"],
    ["9007199254740992", "number", "n", "9007199254740992"],
    ["18446744073709551615", "number", "n", "18446744073709551615"],
    ["1234.5", "number", "amount", "1234.5"],
    ["1e6", "number", "score", "1e6"],
    ["1234567", "category", "code", "1234567"],
    ["1234567", "time", "ts", "1234567"],
    ["<b>bold</b>", "category", "html", "<b>bold</b>"],
    ["NULL", "category", "word", "NULL"],
  ];
  it.each(cases)("%j of %s column %s shows %j", (value, kind, label, shown) => {
    expect(cellText(value, kind, label)).toBe(shown);
  });
});

describe("cellLook", () => {
  const cases: [string | null, string, string][] = [
    [null, "number", "faint numeric"],
    ["", "category", "faint"],
    ["5", "number", "code numeric"],
    ["x", "json", "code"],
  ];
  it.each(cases)("%j in a %s column looks %s", (value, kind, look) => {
    expect(cellLook(value, kind)).toBe(look);
  });
});

describe("columnWidth", () => {
  const cases: [string, string[], number, boolean][] = [
    ["id", [], 9, false],
    ["id", ["1", "22"], 9, false],
    ["event_type", [], 15, false],
    ["event_type", ["page_view", "a much longer text than the label"], 36, false],
    ["x", ["a".repeat(60)], 63, false],
    ["x", ["a".repeat(61)], 63, true],
    ["l".repeat(59), [], 63, true],
    ["name", ["Müller ü"], 11, false],
    ["emoji", ["😀😀😀😀😀😀😀😀"], 11, false],
    ["emoji", ["😀".repeat(12)], 15, false],
    ["emoji", ["a\ud800b"], 10, false],
  ];
  it.each(cases)("%s over %j is %d wide", (label, texts, width, grows) => {
    expect(columnWidth(label, texts)).toEqual({ width, grows });
  });
});
