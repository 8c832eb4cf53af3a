import { describe, expect, test } from "vitest";

import { choosePieces, topStatements } from "./statements";
import { buildVocabulary, consoleDialect } from "./vocabulary";

const dialect = consoleDialect(buildVocabulary({ keywords: ["select", "from", "insert", "into", "values"], types: [], functions: [] }));

// Runs the choice on a script where "|" marks the cursor, or "[" and "]" the selection.
function chosen(marked: string): string[] {
  const from = marked.search(/[|[]/);
  const to = marked.includes("]") ? marked.indexOf("]") - 1 : from;
  const script = marked.replace(/[|[\]]/g, "");
  const statements = topStatements(dialect.language.parser.parse(script));
  return choosePieces(script, statements, { from, to }).map((piece) => piece.text);
}

describe("choosing what to run", () => {
  test.each([
    ["cursor inside the only statement", "SELECT |1", ["SELECT 1"]],
    ["cursor at the start of a statement", "SELECT 1;\n|SELECT 2;", ["SELECT 2;"]],
    ["cursor right after the semicolon", "SELECT 1;|\nSELECT 2;", ["SELECT 1;"]],
    ["empty line between takes the statement above", "SELECT 1;\n|\nSELECT 2;", ["SELECT 1;"]],
    ["cursor on the last statement without a semicolon", "SELECT 1;\nSELECT 2 FROM t|", ["SELECT 2 FROM t"]],
    ["cursor before the first statement", "|\n\nSELECT 1;", []],
    ["cursor in a comment before the first statement", "-- notes|\nSELECT 1;", []],
    ["an empty script", "|", []],
    ["a lone semicolon is no statement", "SELECT 1;\n;|", []],
    ["statements spread over lines are whole", "SELECT\n  1,\n  2\n|FROM t;\nSELECT 3;", ["SELECT\n  1,\n  2\nFROM t;"]],
    ["hash comment lines are no statements", "SELECT 1;\n# a note|\n", ["SELECT 1;"]],
    ["a semicolon inside a string does not split", "SELECT 'a;|b';\nSELECT 2;", ["SELECT 'a;b';"]],
  ])("%s", (_, script, expected) => {
    expect(chosen(script)).toEqual(expected);
  });

  test.each([
    ["a selection inside one statement runs that piece", "SELECT [1 + 1] FROM t;", ["1 + 1"]],
    ["a selection across the end of one statement and the start of the next", "SELECT 1 FROM [t;\nSELECT 2] FROM u;", ["t;", "SELECT 2"]],
    ["a selection of two whole statements", "[SELECT 1;\nSELECT 2;]\nSELECT 3;", ["SELECT 1;", "SELECT 2;"]],
    ["a selection of white space runs nothing", "SELECT 1;[\n\n]SELECT 2;", []],
    ["a selection of only the semicolon drops it", "SELECT 1[;]\nSELECT 2;", []],
    ["a selection ending where a statement begins leaves it out", "[SELECT 1;\n]SELECT 2;", ["SELECT 1;"]],
    ["three statements, the middle one whole", "SELECT [1;\nSELECT 2;\nSELECT] 3;", ["1;", "SELECT 2;", "SELECT"]],
  ])("%s", (_, script, expected) => {
    expect(chosen(script)).toEqual(expected);
  });

  test("a piece knows where its trimmed text begins", () => {
    const script = "SELECT 1;\n\n   SELECT 2;";
    const statements = topStatements(dialect.language.parser.parse(script));
    const [piece] = choosePieces(script, statements, { from: 9, to: script.length });
    expect(piece.from).toBe(script.indexOf("SELECT 2"));
  });
});
