// A card's value rows are drawn a slice at a time: the first slice (more than a facets pane shows) in the frame
// their answer arrives, the rest a slice a frame after it. Six cards of 200 values each would otherwise
// hold one frame for thousands of new rows. An answer with the values already drawn, in the same order,
// only changes their counts and keeps every row.
import { untrack } from "svelte";

export const firstSlice = 24;
export const nextSlice = 40;

type schedule = (step: () => void) => unknown;
const nextFrame: schedule = (step) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(step) : setTimeout(step, 16));

export class rowGrowth {
  limit = $state(firstSlice);
  #keys: readonly unknown[] = [];
  #growing = false;
  #total = 0;
  #stopped = false;

  constructor(readonly schedule: schedule = nextFrame) {}

  // Called (before drawing) with the keys of every row of each new list.
  follow(keys: readonly unknown[]): void {
    this.#total = keys.length;
    if (sameKeys(keys, this.#keys)) return;
    this.#keys = keys;
    this.limit = firstSlice;
    // The effect that calls this follows the list, not the growth.
    untrack(() => this.#grow());
  }

  stop(): void {
    this.#stopped = true;
  }

  #grow(): void {
    if (this.#growing || this.#stopped || this.limit >= this.#total) return;
    this.#growing = true;
    this.schedule(() => {
      this.#growing = false;
      if (this.#stopped) return;
      this.limit = Math.min(this.limit + nextSlice, this.#total);
      this.#grow();
    });
  }
}

function sameKeys(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((key, at) => key === b[at]);
}
