// The measure functions offered, in the order the lists show them.
export const measureFns = ["count", "uniq", "sum", "avg", "min", "max", "median", "p95", "any"];
