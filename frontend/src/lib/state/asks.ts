// The page-wide ask counter: every call that carries an ask number takes a fresh one here, so numbers
// only grow for the life of the page and a screen can tell its latest call from stale ones.
let last = 0;

// The next ask number; the first is 1.
export function nextAsk(): number {
  last += 1;
  return last;
}

// The latest ask a screen took for each of its purposes: an answer counts only while its ask is still
// the latest of its purpose. A closed book (its screen is gone) counts no answer at all.
export class askBook {
  #latest = new Map<string, number>();
  #closed = false;

  take(purpose: string): number {
    const ask = nextAsk();
    this.#latest.set(purpose, ask);
    return ask;
  }

  counts(purpose: string, ask: number): boolean {
    return !this.#closed && this.#latest.get(purpose) === ask;
  }

  close(): void {
    this.#closed = true;
  }
}
