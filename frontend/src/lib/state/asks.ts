// The page-wide ask counter: every call that carries an ask number takes a fresh one here, so numbers
// only grow for the life of the page and a screen can tell its latest call from stale ones.
let last = 0;

// The next ask number; the first is 1.
export function nextAsk(): number {
  last += 1;
  return last;
}
