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

// Greedy placement: each query word from `first` on takes the first word of `words` (after the one the
// previous query word took) that holds its letters in order. The summed score (starting from `score`),
// or null when a query word finds no word.
function placeWords(asked: string[], first: number, words: string[], score: number): number | null {
  let total = score;
  let next = 0;
  for (let at = first; at < asked.length; at++) {
    let found: number | null = null;
    while (next < words.length && found === null) {
      found = wordScore(asked[at], words[next]);
      next++;
    }
    if (found === null) return null;
    total += found;
  }
  return total;
}

// The score of `query` against `text`, or null when it does not match. A query without words scores 0.
export function fuzzyScore(query: string | fuzzyTarget, text: string | fuzzyTarget): number | null {
  const asked = typeof query === "string" ? fuzzyTarget(query) : query;
  const candidate = typeof text === "string" ? fuzzyTarget(text) : text;
  if ((asked.mask & candidate.mask) !== asked.mask) return null;
  if (asked.words.length > candidate.words.length) return null;
  return placeWords(asked.words, 0, candidate.words, 0);
}

// A query matched against the first words that many texts share (a server and a database before each
// table's name). Each text then needs only its own words matched, from where the shared ones left off:
// `fuzzyRest(fuzzyPrefix(query, head), rest)` is `fuzzyScore(query, head + " " + rest)`.
export interface fuzzyPrefix {
  asked: fuzzyTarget;
  // How many query words the shared words took, and their score.
  placed: number;
  score: number;
  // The shared words' letters and count.
  mask: number;
  words: number;
}

export function fuzzyPrefix(query: fuzzyTarget, head: fuzzyTarget): fuzzyPrefix {
  let score = 0;
  let placed = 0;
  let next = 0;
  for (const word of query.words) {
    let found: number | null = null;
    while (next < head.words.length && found === null) {
      found = wordScore(word, head.words[next]);
      next++;
    }
    if (found === null) break;
    score += found;
    placed++;
  }
  return { asked: query, placed, score, mask: head.mask, words: head.words.length };
}

// Whether the shared words took every query word: then every text that starts with them matches.
export function fuzzyPrefixMatches(prefix: fuzzyPrefix): boolean {
  return prefix.placed === prefix.asked.words.length;
}

export function fuzzyRest(prefix: fuzzyPrefix, rest: fuzzyTarget): number | null {
  const { asked } = prefix;
  if ((asked.mask & (prefix.mask | rest.mask)) !== asked.mask) return null;
  if (asked.words.length > prefix.words + rest.words.length) return null;
  return placeWords(asked.words, prefix.placed, rest.words, prefix.score);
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
