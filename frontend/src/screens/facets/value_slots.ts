// Names (slots) for a card's drawn value rows, so that a new answer patches the rows already drawn instead of
// tearing them down and making new ones, and moves none of them: the values of a new list take the drawn
// rows' slots in the order they were drawn, so each row element shows whichever value now stands in its
// place. The row holding the focus is pinned: its value keeps its slot (wherever it now stands) and the
// slot is handed to no other value, so the focus never lands on a row that shows another value.
//
// A placing may change only so many rows (`budget`): the first rows that differ from what is drawn change,
// the others keep showing what they showed (rows not drawn yet wait, rows to go stay at the end) until a
// later placing of the same list, so that a new answer costs a frame only the rows it changes first.
export interface slotted<T> {
  row: T;
  slot: number;
}

export class valueSlots<K> {
  // The drawn rows in drawn order, and the value drawn at each index.
  #placed: slotted<unknown>[] = [];
  #keys: K[] = [];
  #made = 0;
  // Whether the last placing left rows showing something other than the list it was given.
  pending = false;

  // `pinned` is the index of the drawn row holding the focus; `same` tells a drawn row that needs no change.
  place<T>(rows: readonly T[], key: (row: T) => K, pinned?: number, budget = Infinity, same: (drawn: T, row: T) => boolean = Object.is): slotted<T>[] {
    const keys = rows.map(key);
    const wanted = this.#slotsFor(keys, pinned);
    const drawn = new Map(this.#placed.map((one) => [one.slot, one as slotted<T>]));
    let changes = 0;
    let waiting = false;
    const placed: slotted<T>[] = [];
    rows.forEach((row, at) => {
      const before = drawn.get(wanted[at]);
      drawn.delete(wanted[at]);
      if (before && same(before.row, row)) placed.push(before);
      else if (changes++ < budget) placed.push({ row, slot: wanted[at] });
      else {
        waiting = true;
        if (before) placed.push(before);
      }
    });
    // Rows no value of the list takes go in the budget left, the last ones first.
    const leaving = [...drawn.values()];
    const kept = Math.max(0, leaving.length - Math.max(0, budget - changes));
    if (kept > 0) waiting = true;
    placed.push(...leaving.slice(0, kept));
    this.#placed = placed;
    this.#keys = placed.map((one) => key(one.row));
    this.pending = waiting;
    return placed;
  }

  // The slot each value of a list takes: the drawn slots in drawn order; the pinned row's slot goes to
  // the value it shows, or to none.
  #slotsFor(keys: readonly K[], pinned: number | undefined): number[] {
    const pinnedSlot = pinned === undefined ? undefined : this.#placed[pinned]?.slot;
    const pinnedValue = pinned === undefined ? undefined : this.#keys[pinned];
    const free = this.#placed.map((one) => one.slot).filter((slot) => slot !== pinnedSlot);
    let freed = 0;
    return keys.map((value) => (pinnedSlot !== undefined && value === pinnedValue ? pinnedSlot : (free[freed++] ?? this.#made++)));
  }
}
