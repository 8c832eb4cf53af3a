// Edits of the filter tree, made in place on the view's `where`: the tree is the view's own, so the
// table browser sees each change and rebuilds its `Spec`.
import { arity } from "../browser/operators";
import { items, type Condition } from "../../lib/records";

export function newCondition(): Condition {
  return { op: "=", ref: "", values: [], any: false, children: [] };
}

// A nested group combines its children the other way than the group it sits in.
export function newGroup(parent: Condition): Condition {
  return { op: "group", ref: "", values: [], any: !parent.any, children: [] };
}

export function newSql(): Condition {
  return { op: "sql", ref: "", values: [], any: false, children: [] };
}

export function addChild(parent: Condition, child: Condition): void {
  parent.children = [...items(parent.children), child];
}

export function removeChild(parent: Condition, index: number): void {
  parent.children = items(parent.children).filter((_, at) => at !== index);
}

// Takes the operator; one with a fixed number of values keeps no more than that many.
export function setOperator(condition: Condition, op: string): void {
  condition.op = op;
  const wanted = arity(op);
  if (wanted !== undefined && wanted >= 0) condition.values = items(condition.values).slice(0, wanted);
}

export function isList(op: string): boolean {
  return arity(op) === -1;
}

// A value box changed: a list operator's box holds the whole list, comma separated; any other box is
// one position, the list padded with empty texts up to it.
export function setValue(condition: Condition, position: number, text: string): void {
  if (isList(condition.op)) {
    condition.values = text.split(",").map((piece) => piece.trim()).filter((piece) => piece !== "");
    return;
  }
  const values = [...items(condition.values)];
  while (values.length <= position) values.push("");
  values[position] = text;
  condition.values = values;
}

// The text a value box shows.
export function boxText(condition: Condition, position: number): string {
  const values = items(condition.values);
  return isList(condition.op) ? values.join(", ") : (values[position] ?? "");
}

export function valueHint(op: string): string {
  if (isList(op)) return "values, comma separated";
  return op === "between" ? "from" : "value, then Enter";
}

// The sql node's text replaces its values whole.
export function setSql(condition: Condition, text: string): void {
  condition.values = [text];
}
