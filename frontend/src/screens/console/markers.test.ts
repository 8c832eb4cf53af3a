import { EditorState } from "@codemirror/state";
import { describe, expect, test } from "vitest";

import { markLine, markersOf, outcomeGutter } from "./markers";

const script = "SELECT 1;\nSELECT 2;\n\nSELECT 3;";

function marked(...steps: ((state: EditorState) => EditorState)[]) {
  let state = EditorState.create({ doc: script, extensions: outcomeGutter() });
  for (const step of steps) state = step(state);
  return markersOf(state);
}

const mark = (at: number, outcome?: "running" | "ok" | "danger", tip?: string) => (state: EditorState) =>
  state.update({ effects: markLine.of({ at, outcome, tip }) }).state;
const edit = (from: number, to: number, insert: string) => (state: EditorState) => state.update({ changes: { from, to, insert } }).state;

describe("outcome markers", () => {
  test.each([
    ["a marker sits at its line", [mark(10, "ok", "1 row")], [{ line: 2, outcome: "ok", tip: "1 row" }]],
    ["a position inside a line marks that line", [mark(14, "running", "running")], [{ line: 2, outcome: "running", tip: "running" }]],
    ["one marker per line: the later replaces the earlier", [mark(10, "running", "running"), mark(12, "danger", "boom")], [{ line: 2, outcome: "danger", tip: "boom" }]],
    ["without an outcome the line's marker goes", [mark(0, "ok", "1 row"), mark(10, "ok", "1 row"), mark(0)], [{ line: 2, outcome: "ok", tip: "1 row" }]],
    ["lines above inserted move the markers down", [mark(21, "ok", "1 row"), edit(0, 0, "-- note\n\n")], [{ line: 6, outcome: "ok", tip: "1 row" }]],
    ["lines removed above move them up", [mark(21, "ok", "1 row"), edit(0, 10, "")], [{ line: 3, outcome: "ok", tip: "1 row" }]],
    ["a position past the end marks the last line", [mark(500, "ok", "1 row")], [{ line: 4, outcome: "ok", tip: "1 row" }]],
  ])("%s", (_, steps, expected) => {
    expect(marked(...steps)).toEqual(expected);
  });
});
