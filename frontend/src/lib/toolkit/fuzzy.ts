// Fuzzy word matching for names (tables, columns, keys): every word of the query must find, in order,
// a later word of the name that holds its letters in order. Scores favour letters early in a word and
// letters that follow each other, so "us id" ranks `user_id` above `users_valid_id`.

// A text prepared for matching: its words and a bit for each letter a to z found in them.
export interface fuzzyTarget {
  words: string[];
  mask: number;
}

const letterA = "a".charCodeAt(0);

// The words of a text: lower case, split at every run of characters other than a-z and 0-9.
export function wordsOf(text: string): string[] {
  return text.toLowerCase().split(/[^a-z0-9]+/).filter((word) => word !== "");
}

function maskOf(words: string[]): number {
  let mask = 0;
  for (const word of words) {
    for (let i = 0; i < word.length; i++) {
      const letter = word.charCodeAt(i) - letterA;
      if (letter >= 0 && letter < 26) mask |= 1 << letter;
    }
  }
  return mask;
}

// Lists and trees match the same names on every keystroke; preparing each name once keeps that cheap.
const prepared = new Map<string, fuzzyTarget>();
const preparedLimit = 50_000;

export function fuzzyTarget(text: string): fuzzyTarget {
  let target = prepared.get(text);
  if (target) return target;
  const words = wordsOf(text);
  target = { words, mask: maskOf(words) };
  if (prepared.size >= preparedLimit) prepared.clear();
  prepared.set(text, target);
  return target;
}

// The score of `query` against one word, or null when its letters do not occur in it in order.
// Each letter takes its first occurrence after the previous one. Words hold only a-z and 0-9, so stepping
// through the query by index is stepping through its letters (and cheaper than a string iterator, as this
// runs for every name of a long list on each keystroke).
export function wordScore(query: string, word: string): number | null {
  let score = 0;
  let previous = -1;
  for (let index = 0; index < query.length; index++) {
    const at = word.indexOf(query[index], previous + 1);
    if (at < 0) return null;
    const position = at + 1;
    score += 1 / position;
    if (position === 1 || at === previous + 1) score += 1;
    previous = at;
  }
  return score;
}

// The score of `query` against `text`, or null when it does not match. A query without words scores 0.
export function fuzzyScore(query: string | fuzzyTarget, text: string | fuzzyTarget): number | null {
  const asked = typeof query === "string" ? fuzzyTarget(query) : query;
  const candidate = typeof text === "string" ? fuzzyTarget(text) : text;
  if ((asked.mask & candidate.mask) !== asked.mask) return null;
  if (asked.words.length > candidate.words.length) return null;
  let total = 0;
  let next = 0;
  for (const word of asked.words) {
    let found: number | null = null;
    while (next < candidate.words.length && found === null) {
      found = wordScore(word, candidate.words[next]);
      next++;
    }
    if (found === null) return null;
    total += found;
  }
  return total;
}

// The items whose text matches `query`, best first: higher score, then shorter text, then list order.
// A query without words keeps every item in list order.
export function fuzzyRank<T>(query: string, items: readonly T[], textOf: (item: T) => string = String): T[] {
  const asked = fuzzyTarget(query);
  if (asked.words.length === 0) return [...items];
  const matches: { item: T; score: number; length: number; order: number }[] = [];
  items.forEach((item, order) => {
    const text = textOf(item);
    const score = fuzzyScore(asked, text);
    if (score !== null) matches.push({ item, score, length: text.length, order });
  });
  matches.sort((a, b) => b.score - a.score || a.length - b.length || a.order - b.order);
  return matches.map((match) => match.item);
}
