// Which statements a run sends: the script's top-level statements, picked by the cursor or cut to the
// selection.
import type { Tree } from "@lezer/common";

export interface span {
  from: number;
  to: number;
}

// One statement of a run: its text and where that text begins in the script.
export interface piece {
  from: number;
  text: string;
}

// The top-level statements of a parsed script, in order.
export function topStatements(tree: Tree): span[] {
  const found: span[] = [];
  const cursor = tree.topNode.cursor();
  if (!cursor.firstChild()) return found;
  do {
    if (cursor.name === "Statement") found.push({ from: cursor.from, to: cursor.to });
  } while (cursor.nextSibling());
  return found;
}

// The text between from and to with its surrounding white space trimmed, or nothing when that leaves no
// statement.
function trimmed(script: string, from: number, to: number): piece | undefined {
  const raw = script.slice(from, to);
  const text = raw.trim();
  if (text === "" || text === ";") return undefined;
  return { from: from + (raw.length - raw.trimStart().length), text };
}

// With an empty selection the last statement beginning at or before the cursor; with a selection every
// statement that begins before its end and ends after its start, each cut to the selection.
export function choosePieces(script: string, statements: span[], selection: span): piece[] {
  if (selection.from === selection.to) {
    const above = statements.filter((statement) => statement.from <= selection.from).at(-1);
    const one = above && trimmed(script, above.from, above.to);
    return one ? [one] : [];
  }
  return statements
    .filter((statement) => statement.from <= selection.to && statement.to > selection.from)
    .map((statement) => trimmed(script, Math.max(statement.from, selection.from), Math.min(statement.to, selection.to)))
    .filter((one): one is piece => one !== undefined);
}
