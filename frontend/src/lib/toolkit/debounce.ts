// Waiting for input to settle (search boxes, facet texts): the action runs once, 300 ms after the last
// call, with that call's arguments.
import { debounce as trailing, type DebouncedFunction } from "es-toolkit";

export const settleMs = 300;

export type { DebouncedFunction };

// `action` delayed until calls stop for `ms`; `.cancel()` drops a pending run, `.flush()` runs it now.
export function debounce<F extends (...args: any[]) => void>(action: F, ms = settleMs): DebouncedFunction<F> {
  return trailing(action, ms, { edges: ["trailing"] });
}
