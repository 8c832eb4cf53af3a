// The outcome gutter: at most one marker per line, at the line where a statement of a run begins, each
// with its outcome and a tip; markers move with edits of the text.
import { RangeSet, StateEffect, StateField, type EditorState } from "@codemirror/state";
import { GutterMarker, gutter } from "@codemirror/view";

import type { outcome } from "./runner.svelte";

class outcomeMarker extends GutterMarker {
  constructor(
    readonly outcome: outcome,
    readonly tip: string,
  ) {
    super();
  }

  override eq(other: GutterMarker): boolean {
    return other instanceof outcomeMarker && other.outcome === this.outcome && other.tip === this.tip;
  }

  override toDOM(): Node {
    const mark = document.createElement("span");
    mark.className = `outcome ${this.outcome}`;
    mark.dataset.outcome = this.outcome;
    mark.dataset.tip = this.tip;
    mark.textContent = "●";
    return mark;
  }
}

// Sets the marker of the line holding `at`; without an outcome, removes it.
export const markLine = StateEffect.define<{ at: number; outcome?: outcome; tip?: string }>({
  map: (value, changes) => ({ ...value, at: changes.mapPos(value.at) }),
});

function lineStart(state: EditorState, at: number): number {
  return state.doc.lineAt(Math.min(Math.max(at, 0), state.doc.length)).from;
}

const outcomes = StateField.define<RangeSet<outcomeMarker>>({
  create: () => RangeSet.empty,
  update(markers, transaction) {
    let next = markers.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (!effect.is(markLine)) continue;
      const line = transaction.state.doc.lineAt(lineStart(transaction.state, effect.value.at));
      next = next.update({ filter: (from) => from < line.from || from > line.to, filterFrom: line.from, filterTo: line.to });
      const { outcome, tip } = effect.value;
      if (outcome) next = next.update({ add: [new outcomeMarker(outcome, tip ?? "").range(line.from)] });
    }
    return next;
  },
});

// The markers as line numbers with outcome and tip, top to bottom.
export function markersOf(state: EditorState): { line: number; outcome: outcome; tip: string }[] {
  const found: { line: number; outcome: outcome; tip: string }[] = [];
  const cursor = state.field(outcomes).iter();
  for (; cursor.value; cursor.next()) found.push({ line: state.doc.lineAt(cursor.from).number, outcome: cursor.value.outcome, tip: cursor.value.tip });
  return found;
}

export function outcomeGutter() {
  return [outcomes, gutter({ class: "cm-outcomes", markers: (view) => view.state.field(outcomes) })];
}
