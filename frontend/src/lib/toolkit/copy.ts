// The copy command with marked rows: the clipboard gets the rows as plain text (cells joined by tabs,
// rows by line breaks) instead of whatever the focus or selection would give. Without marks, a selection
// over middle-split texts is copied as plain text, so the two halves come out as one.
import { copyText } from "./clipboard";
import { focused, takesText } from "./dom";
import { markedTables, modelOf } from "./tables";

function anyFieldSelection(document: Document): boolean {
  for (const field of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input, textarea")) {
    try {
      if (field.selectionStart !== null && field.selectionStart !== field.selectionEnd) return true;
    } catch {
      // Inputs without text (checkboxes, buttons) have no selection to ask about.
    }
  }
  return false;
}

// The marked rows as the clipboard text, or null when the copy command should not take them.
export function markedRowsText(document: Document): string | null {
  const tables = markedTables(document);
  if (tables.length === 0) return null;
  if ((document.getSelection()?.toString() ?? "") !== "") return null;
  if (takesText(focused(document)) || anyFieldSelection(document)) return null;
  return tables.flatMap((table) => modelOf(table).lines()).join("\n");
}

function selectionTakesMiddleSplit(document: Document): string | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  for (const middle of document.querySelectorAll("[data-middle]")) {
    if (range.intersectsNode(middle)) return selection.toString();
  }
  return null;
}

export function installCopy(document: Document): () => void {
  // WebKit runs its copy command with nothing selected only when `beforecopy` is cancelled.
  const onBeforeCopy = (event: Event) => {
    if (markedRowsText(document) !== null) event.preventDefault();
  };

  const onCopy = (event: ClipboardEvent) => {
    const text = markedRowsText(document) ?? selectionTakesMiddleSplit(document);
    if (text === null) return;
    event.preventDefault();
    if (event.clipboardData) event.clipboardData.setData("text/plain", text);
    else void copyText(text);
  };

  document.addEventListener("beforecopy", onBeforeCopy);
  document.addEventListener("copy", onCopy);
  return () => {
    document.removeEventListener("beforecopy", onBeforeCopy);
    document.removeEventListener("copy", onCopy);
  };
}
