import { describe, expect, test } from "vitest";

import { buildVocabulary, consoleDialect, keywordEntry } from "./vocabulary";

const words = buildVocabulary({
  keywords: ["select", "from", "FORMAT", "date"],
  types: ["UInt8", "Date", "String"],
  functions: ["count", "toDate", "format", "uint8"],
});

describe("the vocabulary", () => {
  test.each([
    ["a keyword shows in upper case", "select", { label: "SELECT", type: "keyword", detail: "keyword" }],
    ["a keyword given in upper case", "format", { label: "FORMAT", type: "keyword", detail: "keyword" }],
    ["a keyword keeps its entry over a type of the same word", "date", { label: "DATE", type: "keyword", detail: "keyword" }],
    ["a type keeps its spelling", "string", { label: "String", type: "type", detail: "type" }],
    ["a type keeps its entry over a function of the same word", "uint8", { label: "UInt8", type: "type", detail: "type" }],
    ["a function keeps its spelling", "todate", { label: "toDate", type: "function", detail: "function" }],
    ["a word the server does not know", "nothing", undefined],
  ])("%s", (_, key, expected) => {
    expect(words.get(key)).toEqual(expected);
  });

  test("each word once", () => {
    expect([...words.keys()]).toEqual(["select", "from", "format", "date", "uint8", "string", "count", "todate"]);
  });

  test.each([
    ["a known keyword", "from", { label: "FROM", type: "keyword", detail: "keyword" }],
    ["a function named like a keyword completes as the vocabulary has it", "count", { label: "count", type: "function", detail: "function" }],
    ["a keyword missing from the vocabulary", "qualify", { label: "QUALIFY", type: "keyword", detail: "keyword" }],
  ])("keyword completion of %s", (_, label, expected) => {
    expect(keywordEntry(words, label)).toEqual(expected);
  });

  test("the dialect highlights the server's words by their kind, without regard to case", () => {
    const dialect = consoleDialect(words);
    const script = "SELECT toDate(x)::UInt8 FROM `t` WHERE s = 'a\\'b' # note\n";
    const seen: string[] = [];
    dialect.language.parser.parse(script).iterate({
      enter: (node) => {
        if (node.type.isTop || node.name === "Statement" || node.name === "Parens") return;
        seen.push(`${node.name}:${script.slice(node.from, node.to)}`);
      },
    });
    expect(seen).toEqual(
      expect.arrayContaining(["Keyword:SELECT", "Builtin:toDate", "Type:UInt8", "Keyword:FROM", "QuotedIdentifier:`t`", "String:'a\\'b'", "LineComment:# note"]),
    );
  });
});
