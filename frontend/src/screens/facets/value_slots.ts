// Names (slots) for a card's drawn value rows, so that a new answer patches the rows already drawn instead of
// tearing them down and making new ones: a value that stays keeps its slot, a value that comes in takes the
// slot of one that left, and only the rest get new slots. Rows are keyed by slot, so a row element may come to
// show another value; the row holding the focus is pinned: its slot is not handed on, so the focus never
// lands on a row that shows another value.
export interface slotted<T> {
  row: T;
  slot: number;
}

export class valueSlots<K> {
  // Each drawn value's slot.
  #held = new Map<K, number>();
  #made = 0;
  // The last placing, in drawing order, to tell which value a drawn row shows.
  #placed: K[] = [];

  // The value drawn at `index` by the last placing, if any.
  valueAt(index: number): K | undefined {
    return this.#placed[index];
  }

  // `pinned` is the value of the row holding the focus.
  place<T>(rows: readonly T[], key: (row: T) => K, pinned?: K): slotted<T>[] {
    const keys = rows.map(key);
    const staying = new Set(keys);
    const free: number[] = [];
    for (const [value, slot] of this.#held) if (!staying.has(value) && value !== pinned) free.push(slot);
    // Freed slots are handed on from the top, so the first rows reuse the first elements.
    free.reverse();
    const held = new Map<K, number>();
    const placed = rows.map((row, at) => {
      const slot = this.#held.get(keys[at]) ?? free.pop() ?? this.#made++;
      held.set(keys[at], slot);
      return { row, slot };
    });
    this.#held = held;
    this.#placed = keys;
    return placed;
  }
}
