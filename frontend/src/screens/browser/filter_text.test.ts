import { describe, expect, it } from "vitest";

import { parseFilter, readList, writeList, writeListItem } from "./filter_text";

describe("parseFilter", () => {
  // text, kind, then the operator and values it must send (undefined: no condition at all)
  const cases: [string, string, string | undefined, string[]?][] = [
    ["", "number", undefined],
    ["   \t ", "category", undefined],
    [">= 5", "number", ">=", ["5"]],
    [">=5", "number", ">=", ["5"]],
    ["<= 7 ", "number", "<=", ["7"]],
    ["> 3", "number", ">", ["3"]],
    ["< 3", "time", "<", ["3"]],
    ["!= x", "category", "!=", ["x"]],
    ["<> x", "category", "!=", ["x"]],
    ["<>a, b", "category", "not in", ["a", "b"]],
    ["^ab c", "category", "starts with", ["ab c"]],
    ["~ ^a.*z$", "category", "matches", ["^a.*z$"]],
    ["! spam", "category", "not contains", ["spam"]],
    ["!", "category", "not contains", [""]],
    ["1..10", "number", "between", ["1", "10"]],
    [" 1 .. 10 .. 20", "number", "between", ["1", "10"]],
    ["..10", "number", "between", ["", "10"]],
    ["2024-01-01..2024-02-01", "time", "between", ["2024-01-01", "2024-02-01"]],
    ["1..10", "category", "contains", ["1..10"]],
    ["a, b", "category", "contains", ["a, b"]],
    ["=a, b", "category", "in", ["a", "b"]],
    ['="a, b"', "category", "=", ["a, b"]],
    ['= "a, b", c', "category", "in", ["a, b", "c"]],
    ["!=a,b", "json", "not in", ["a", "b"]],
    ["=", "category", "=", [""]],
    ["= , ,", "category", "=", [""]],
    ['=""', "category", "=", [""]],
    ["5", "number", "=", ["5"]],
    ["1, 2, 3", "number", "in", ["1", "2", "3"]],
    ["1h", "time", "period", ["1h"]],
    ["  today ", "time", "period", ["today"]],
    ["null", "category", "is null", []],
    ["not null", "number", "is not null", []],
    ["NoT NuLL", "time", "is not null", []],
    ["Empty", "category", "is empty", []],
    ["not empty", "category", "is not empty", []],
    ["not  null", "category", "contains", ["not  null"]],
    ["nullable", "category", "contains", ["nullable"]],
  ];
  it.each(cases)("%j on a %s column", (text, kind, op, values) => {
    const condition = parseFilter(text, "e.c", kind);
    if (op === undefined) {
      expect(condition).toBeUndefined();
      return;
    }
    expect(condition).toEqual({ op, ref: "e.c", values, any: false, children: [] });
  });
});

describe("readList", () => {
  const cases: [string, string[]][] = [
    ["", []],
    ["a", ["a"]],
    [" a ,  b,c ", ["a", "b", "c"]],
    ["a,,b, ,", ["a", "b"]],
    ['"a, b"', ["a, b"]],
    ['"say ""hi""", x', ['say "hi"', "x"]],
    ['"a" junk, b', ["a", "b"]],
    ['"", b', ["", "b"]],
    ['" padded "', [" padded "]],
    ['"open', ["open"]],
    ['a"b, c', ['a"b', "c"]],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(readList(text)).toEqual(expected);
  });
});

describe("writeList", () => {
  const cases: [string, string][] = [
    ["plain", "plain"],
    ["two words", "two words"],
    ["a, b", '"a, b"'],
    ['say "hi"', '"say ""hi"""'],
    [" padded", '" padded"'],
    ["", '""'],
  ];
  it.each(cases)("writes %j as %j", (value, written) => {
    expect(writeListItem(value)).toBe(written);
  });

  it("joins items so that reading gives the same values back", () => {
    const values = ["a", "b, c", ' "q" ', "", "x\ty", "ü"];
    const text = writeList(values);
    expect(text).toBe('a, "b, c", " ""q"" ", "", x\ty, ü');
    expect(readList(text)).toEqual(values);
  });
});
