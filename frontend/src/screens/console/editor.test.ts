import { CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { sql } from "@codemirror/lang-sql";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { describe, expect, test } from "vitest";

import type { Column } from "../../lib/records";
import { groupColumns } from "./catalogue";
import { columnSource, finishParse } from "./editor";
import { buildVocabulary, consoleDialect } from "./vocabulary";

const column = (table: string, name: string, type: string): Column => ({ database: "demo", table, name, type, kind: "category", facet: false });
const columns = groupColumns([column("users", "user_id", "UInt32"), column("users", "name", "String"), column("events", "ts", "DateTime64(3)")]);
const dialect = consoleDialect(buildVocabulary({ keywords: ["select", "from", "where", "join", "on"], types: [], functions: [] }));

// Asks the column source at "|" in the script.
function offered(marked: string, explicit = false): string[] | null {
  const at = marked.indexOf("|");
  const state = EditorState.create({ doc: marked.replace("|", ""), extensions: sql({ dialect }) });
  ensureSyntaxTree(state, state.doc.length, 5000);
  const result = columnSource(columns)(new CompletionContext(state, at, explicit)) as CompletionResult | null;
  return result ? result.options.map((option) => `${option.label}:${option.detail}`) : null;
}

describe("the column completion source", () => {
  test.each([
    ["a word typed before the table is named", "SELECT na| FROM demo.users", false, ["user_id:UInt32", "name:String"]],
    ["a word typed after a join", "SELECT * FROM demo.users JOIN demo.events ON t|", false, ["user_id:UInt32", "name:String", "ts:DateTime64(3)"]],
    ["the statement at the cursor only", "SELECT * FROM demo.events;\nSELECT n| FROM demo.users;", false, ["user_id:UInt32", "name:String"]],
    ["no word typed", "SELECT | FROM demo.users", false, null],
    ["no word typed, completion asked for", "SELECT | FROM demo.users", true, ["user_id:UInt32", "name:String"]],
    ["right after a dot", "SELECT users.| FROM demo.users", true, null],
    ["a word right after a dot", "SELECT users.na| FROM demo.users", false, null],
    ["inside a string", "SELECT 'na| ' FROM demo.users", false, null],
    ["inside a comment", "SELECT 1 -- na|\nFROM demo.users", false, null],
    ["inside a quoted identifier", "SELECT `na|` FROM demo.users", false, null],
    ["a statement naming no known table", "SELECT na| FROM demo.nothing", false, null],
  ])("%s", (_, script, explicit, expected) => {
    expect(offered(script, explicit)).toEqual(expected);
  });
});

describe("parsing a long script to its end in slices", () => {
  const script = Array.from({ length: 20_000 }, (_, at) => `SELECT number FROM numbers(10) WHERE number > ${at};`).join("\n");

  // Runs the slices one after another, as the timer would, until none is left or `limit` ran.
  function drive(connected: () => boolean, limit = 100_000): { state: EditorState; slices: number } {
    const state = EditorState.create({ doc: script, extensions: sql({ dialect }) });
    const waiting: (() => void)[] = [];
    let slices = 0;
    finishParse({ state, dom: { get isConnected() { return connected(); } } }, 1, (next) => waiting.push(next));
    while (waiting.length > 0 && slices < limit) {
      slices++;
      waiting.shift()!();
    }
    return { state, slices };
  }

  test.each([
    ["an open editor's tree reaches the end, over more than one slice", true],
    ["a closed editor's parse stops at once", false],
  ])("%s", (_, open) => {
    const { state, slices } = drive(() => open);
    // With no time left, the tree answers only when the slices already reached the end.
    const parsed = ensureSyntaxTree(state, state.doc.length, 0)?.length;
    if (open) expect([parsed, slices > 2]).toEqual([state.doc.length, true]);
    else expect([parsed, slices]).toEqual([undefined, 1]);
  });
});
