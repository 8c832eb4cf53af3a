// The condition operators of the filter tree, in the order the operator list shows them, with the
// number of values each takes: -1 stands for a list of one or more values.
export const operators: readonly (readonly [string, number])[] = [
  ["=", 1],
  ["!=", 1],
  ["<", 1],
  ["<=", 1],
  [">", 1],
  [">=", 1],
  ["between", 2],
  ["in", -1],
  ["not in", -1],
  ["contains", 1],
  ["not contains", 1],
  ["starts with", 1],
  ["ends with", 1],
  ["like", 1],
  ["not like", 1],
  ["matches", 1],
  ["has", 1],
  ["is null", 0],
  ["is not null", 0],
  ["is empty", 0],
  ["is not empty", 0],
];

const arities = new Map(operators);

// How many values `op` takes (-1 for a list), or undefined when it is no operator of the table.
export function arity(op: string): number | undefined {
  return arities.get(op);
}
