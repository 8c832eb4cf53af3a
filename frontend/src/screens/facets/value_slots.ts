// Names (slots) for a card's drawn value rows, so that a new answer patches the rows already drawn instead of
// tearing them down and making new ones, and moves none of them: the values of a new list take the drawn
// rows' slots in the order they were drawn, so each row element shows whichever value now stands in its
// place. The row holding the focus is pinned: its value keeps its slot (wherever it now stands) and the
// slot is handed to no other value, so the focus never lands on a row that shows another value.
export interface slotted<T> {
  row: T;
  slot: number;
}

export class valueSlots<K> {
  // The slots of the drawn rows in drawn order, and each drawn value's slot.
  #order: number[] = [];
  #held = new Map<K, number>();
  #keys: K[] = [];
  #placed: slotted<unknown>[] = [];
  #made = 0;

  // The value drawn at `index` by the last placing, if any.
  valueAt(index: number): K | undefined {
    return this.#keys[index];
  }

  // `pinned` is the value of the row holding the focus.
  place<T>(rows: readonly T[], key: (row: T) => K, pinned?: K): slotted<T>[] {
    const pinnedSlot = pinned === undefined ? undefined : this.#held.get(pinned);
    const free = this.#order.filter((slot) => slot !== pinnedSlot);
    let freed = 0;
    const keys = rows.map(key);
    const held = new Map<K, number>();
    const placed = rows.map((row, at) => {
      const kept = pinnedSlot !== undefined && keys[at] === pinned ? pinnedSlot : undefined;
      const slot = kept ?? free[freed++] ?? this.#made++;
      held.set(keys[at], slot);
      // The same entry for an unchanged row, so that drawing the list again leaves that row alone.
      const before = this.#placed[at];
      return before?.row === row && before.slot === slot ? (before as slotted<T>) : { row, slot };
    });
    this.#placed = placed;
    this.#order = placed.map((one) => one.slot);
    this.#held = held;
    this.#keys = keys;
    return placed;
  }
}
