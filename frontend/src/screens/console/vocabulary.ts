// The server's own words for the editor: completion entries by lower-case word, and the SQL dialect that
// highlights them.
import type { Completion } from "@codemirror/autocomplete";
import { SQLDialect } from "@codemirror/lang-sql";

import { items, type Dialect } from "../../lib/records";

export type vocabulary = Map<string, Completion>;

// Every word once, under its lower-case spelling; the first kind that names a word keeps it, in the order
// keywords, types, functions.
export function buildVocabulary(dialect: Dialect): vocabulary {
  const words: vocabulary = new Map();
  const add = (label: string, kind: string) => {
    const key = label.toLowerCase();
    if (key !== "" && !words.has(key)) words.set(key, { label, type: kind, detail: kind });
  };
  for (const word of items(dialect.keywords)) add(word.toUpperCase(), "keyword");
  for (const word of items(dialect.types)) add(word, "type");
  for (const word of items(dialect.functions)) add(word, "function");
  return words;
}

// The entry a keyword completes to: the vocabulary's, else the keyword in upper case.
export function keywordEntry(words: vocabulary, label: string): Completion {
  return words.get(label.toLowerCase()) ?? { label: label.toUpperCase(), type: "keyword", detail: "keyword" };
}

// The words of one kind, as the space-separated list a dialect takes (it looks words up in lower case).
function wordsOf(words: vocabulary, kind: string): string {
  const chosen: string[] = [];
  for (const [key, entry] of words) if (entry.type === kind && !/\s/.test(key)) chosen.push(key);
  return chosen.join(" ");
}

// The editor's SQL: the server's words, backslash escapes, "#" comments, identifiers in backquotes or
// double quotes and compared without regard to case.
export function consoleDialect(words: vocabulary): SQLDialect {
  return SQLDialect.define({
    keywords: wordsOf(words, "keyword"),
    types: wordsOf(words, "type"),
    builtin: wordsOf(words, "function"),
    backslashEscapes: true,
    hashComments: true,
    identifierQuotes: '`"',
    caseInsensitiveIdentifiers: true,
  });
}
