// The console's editor: SQL for the server's dialect, completion from its vocabulary and catalogue, the
// outcome gutter, and Mod-Enter to run.
import { autocompletion, closeBrackets, closeBracketsKeymap, type CompletionSource } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { sql, type SQLDialect } from "@codemirror/lang-sql";
import { ensureSyntaxTree, HighlightStyle, syntaxHighlighting, syntaxTree } from "@codemirror/language";
import { Prec, type ChangeSet, type EditorState, type Text } from "@codemirror/state";
import { drawSelection, EditorView, keymap, lineNumbers } from "@codemirror/view";
import { tags } from "@lezer/highlight";

import type { Table } from "../../lib/records";
import { columnEntries, namedColumns, schemaNamespace, tablesNamed, type columnsByTable } from "./catalogue";
import { outcomeGutter } from "./markers";
import { consoleDialect, keywordEntry, type vocabulary } from "./vocabulary";

export interface editorSetup {
  text: string;
  words: vocabulary;
  tables: Table[];
  columns: columnsByTable;
  run(): void;
  // The text after an edit, and the edit itself (for positions kept outside the editor).
  changed(text: Text, changes: ChangeSet): void;
}

const quietNodes = new Set(["String", "LineComment", "BlockComment", "QuotedIdentifier"]);

// The text of the top-level statement the cursor is in, or of the last one before it.
function statementAt(state: EditorState, at: number): string {
  let node = syntaxTree(state).topNode.childBefore(at);
  while (node && node.name !== "Statement") node = node.prevSibling;
  return node ? state.sliceDoc(node.from, Math.max(node.to, at)) : "";
}

// Offers the columns of the tables the statement at the cursor names, while a word is being typed.
export function columnSource(columns: columnsByTable): CompletionSource {
  return (context) => {
    const word = context.matchBefore(/[\w$]+/);
    if (!word && !context.explicit) return null;
    const from = word?.from ?? context.pos;
    if (context.state.sliceDoc(from - 1, from) === ".") return null;
    if (quietNodes.has(syntaxTree(context.state).resolveInner(context.pos, -1).name)) return null;
    const options = columnEntries(namedColumns(tablesNamed(statementAt(context.state, context.pos)), columns));
    return options.length ? { from, options, validFor: /^[\w$]*$/ } : null;
  };
}

const look = HighlightStyle.define([
  { tag: [tags.keyword, tags.typeName, tags.standard(tags.name), tags.bool, tags.null], color: "var(--text)" },
  { tag: [tags.string, tags.number], color: "color-mix(in srgb, var(--text) 62%, var(--background))" },
  { tag: [tags.lineComment, tags.blockComment, tags.comment], color: "var(--muted)", fontStyle: "italic" },
]);

const theme = EditorView.theme(
  {
    "&": { height: "100%", background: "var(--background)", color: "var(--text)", fontSize: "var(--size-code)" },
    "&.cm-focused": { outline: "none" },
    // Contained, an edit lays out only the scroller's own box instead of the whole page, and the
    // gutters beside the text are no longer laid out again with it; the scroller takes its size from
    // the editor, never from its lines.
    ".cm-scroller": { fontFamily: "var(--font-code)", lineHeight: "1.5", contain: "strict" },
    ".cm-content": { caretColor: "var(--accent)" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--accent)" },
    ".cm-gutters": { background: "var(--surface)", color: "var(--muted)", border: "none", borderRight: "1px solid var(--line)" },
    "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground": {
      background: "color-mix(in srgb, var(--accent) 30%, transparent)",
    },
    ".cm-tooltip": { background: "var(--raised)", color: "var(--text)", border: "1px solid var(--line)" },
    ".cm-tooltip.cm-tooltip-autocomplete > ul": { fontFamily: "var(--font-code)", fontSize: "var(--size-code)", maxHeight: "16rem" },
    ".cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]": { background: "color-mix(in srgb, var(--accent) 35%, var(--raised))", color: "var(--text)" },
    ".cm-completionDetail": { color: "var(--muted)", fontStyle: "normal", marginLeft: "1.5em" },
    ".cm-completionMatchedText": { textDecoration: "none", color: "var(--accent)" },
  },
  { dark: true },
);

function language(setup: editorSetup): { dialect: SQLDialect; extension: ReturnType<typeof sql> } {
  const dialect = consoleDialect(setup.words);
  const extension = sql({
    dialect,
    schema: schemaNamespace(setup.tables, setup.columns),
    keywordCompletion: (label) => keywordEntry(setup.words, label),
  });
  return { dialect, extension };
}

export function createEditor(parent: HTMLElement, setup: editorSetup): EditorView {
  const { dialect, extension } = language(setup);
  const view = new EditorView({
    parent,
    doc: setup.text,
    extensions: [
      Prec.highest(keymap.of([{ key: "Mod-Enter", run: () => (setup.run(), true), preventDefault: true }])),
      lineNumbers(),
      outcomeGutter(),
      history(),
      drawSelection(),
      closeBrackets(),
      autocompletion({ icons: false, filterStrict: true }),
      keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...historyKeymap, indentWithTab]),
      extension,
      dialect.language.data.of({ autocomplete: columnSource(setup.columns) }),
      syntaxHighlighting(look),
      theme,
      EditorView.updateListener.of((update) => {
        if (update.docChanged) setup.changed(update.state.doc, update.changes);
      }),
    ],
  });
  view.focus();
  finishParse(view);
  return view;
}

// Parses the whole script in short slices once the editor is up. Until the tree reaches the end, every
// edit parses on up to the lines in view within the keystroke, and at the end of a long script that is
// most of the script each time; with the tree complete an edit reparses only around itself.
export function finishParse(
  view: { readonly state: EditorState; readonly dom: { readonly isConnected: boolean } },
  slice = 8,
  later: (next: () => void) => void = (next) => setTimeout(next, 0),
): void {
  const step = () => {
    if (!view.dom.isConnected) return;
    if (!ensureSyntaxTree(view.state, view.state.doc.length, slice)) later(step);
  };
  later(step);
}
