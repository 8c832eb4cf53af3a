// The shown columns as the column list changes them: always in field order.
import type { field } from "../browser/fields";

export function setShown(columns: readonly string[], fields: readonly field[], refs: readonly string[], shown: boolean): string[] {
  const wanted = new Set(columns);
  for (const ref of refs) {
    if (shown) wanted.add(ref);
    else wanted.delete(ref);
  }
  const known = new Set(fields.map((one) => one.ref));
  // References of no field (a join not yet filled) keep their place after the fields.
  return [...fields.filter((one) => wanted.has(one.ref)).map((one) => one.ref), ...columns.filter((ref) => !known.has(ref) && wanted.has(ref))];
}

// The lines from `from` to `to`, either way round.
export function between<T>(list: readonly T[], from: number, to: number): T[] {
  return list.slice(Math.min(from, to), Math.max(from, to) + 1);
}
