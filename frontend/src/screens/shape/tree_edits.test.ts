import { describe, expect, it } from "vitest";

import { complete } from "../browser/spec";
import { emptyGroup } from "../browser/view";
import { addChild, boxText, newCondition, newGroup, newSql, removeChild, setOperator, setSql, setValue, valueHint } from "./tree_edits";
import type { Condition } from "../../lib/records";

function leaf(op: string, values: string[]): Condition {
  return { op, ref: "events.status", values, any: false, children: [] };
}

describe("tree edits", () => {
  it("adds a condition, a group of the other combination and an sql node, and removes by position", () => {
    const root = emptyGroup();
    addChild(root, newCondition());
    addChild(root, newGroup(root));
    addChild(root, newSql());
    expect(root.children!.map((child) => [child.op, child.any, child.values])).toEqual([
      ["=", false, []],
      ["group", true, []],
      ["sql", false, []],
    ]);
    expect(newGroup(root.children![1]).any).toBe(false);
    removeChild(root, 1);
    expect(root.children!.map((child) => child.op)).toEqual(["=", "sql"]);
  });

  it.each([
    ["between", ["1", "9"], "=", ["1"]],
    ["=", ["a"], "in", ["a"]],
    ["in", ["a", "b", "c"], "not in", ["a", "b", "c"]],
    ["in", ["a", "b"], "between", ["a", "b"]],
    ["in", ["a", "b", "c"], "between", ["a", "b"]],
    ["=", ["a"], "is null", []],
  ])("%s %j changed to %s keeps %j", (from, values, to, kept) => {
    const condition = leaf(from, values);
    setOperator(condition, to);
    expect(condition).toMatchObject({ op: to, values: kept });
  });

  it.each([
    ["in", 0, " a, ,b ,", ["a", "b"], "a, b"],
    ["between", 1, "9", ["", "9"], "9"],
    ["=", 0, "x,y", ["x,y"], "x,y"],
  ])("%s box %i typed %j holds %j", (op, position, text, values, shown) => {
    const condition = leaf(op, []);
    setValue(condition, position, text);
    expect(condition.values).toEqual(values);
    expect(boxText(condition, position)).toBe(shown);
  });

  it("counts a between with only its second box filled as complete", () => {
    const condition = leaf("between", []);
    setValue(condition, 1, "9");
    expect(complete(condition)).toBe(true);
  });

  it("replaces an sql node's values with its one text", () => {
    const condition = { ...newSql(), values: ["a", "b"] };
    setSql(condition, "x > 1");
    expect(condition.values).toEqual(["x > 1"]);
  });

  it.each([
    ["in", "values, comma separated"],
    ["between", "from"],
    ["=", "value, then Enter"],
  ])("the value box of %s reads %j", (op, hint) => {
    expect(valueHint(op)).toBe(hint);
  });
});
