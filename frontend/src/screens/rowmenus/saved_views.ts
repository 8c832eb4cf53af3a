// Saved views as the toolbar sees them: which saved view is current, whether the view state has moved
// away from it, the word that says so, and the records that save, save as and renaming store.
import type { Config, View } from "../../lib/records";
import type { tableName } from "../browser/storage";

export type saveWord = "not saved" | "saving" | "unsaved" | "changed" | "saved";

export interface saveState {
  word: saveWord;
  look: "danger" | "running" | "plain" | "warn" | "ok";
  // The failure of the last save, shown as the word's tip.
  tip?: string;
}

export function currentOf(views: readonly View[], id: string): View | undefined {
  return id === "" ? undefined : views.find((view) => view.id === id);
}

export function hasChanged(current: View | undefined, json: string): boolean {
  return current !== undefined && current.view !== json;
}

// Why no view can be saved: no server keeps the saved views. Undefined while one does, or while the
// configuration is not known yet.
export function unsavable(config: Config | undefined): string | undefined {
  return config && !config.views.server ? "no server keeps the saved views; pick one under servers" : undefined;
}

// The first that holds: a refused save, a save running, nowhere to save, no current view, a changed view, saved.
export function saveStateOf(
  failure: string | undefined,
  saving: boolean,
  current: View | undefined,
  json: string,
  why?: string,
): saveState {
  if (failure !== undefined) return { word: "not saved", look: "danger", tip: failure };
  if (saving) return { word: "saving", look: "running" };
  // Nothing failed: it says why, without the danger look.
  if (why !== undefined) return { word: "not saved", look: "plain", tip: why };
  if (!current) return { word: "unsaved", look: "plain" };
  if (hasChanged(current, json)) return { word: "changed", look: "warn" };
  return { word: "saved", look: "ok" };
}

// "save" has nothing to do while the current view holds the view state already.
export function canSave(current: View | undefined, json: string): boolean {
  return current === undefined || hasChanged(current, json);
}

// Save as: a new view of the table, named after the one it copies (or the table).
export function savedCopy(current: View | undefined, server: string, table: tableName, json: string, id: string): View {
  const name = current ? `${current.name} copy` : table.table;
  return { id, server, database: table.database, table: table.table, name, view: json };
}

// Save: the current view with the present view state.
export function overwritten(current: View, json: string): View {
  return { ...current, view: json };
}

// Renaming keeps the stored view state as it was saved.
export function renamed(current: View, name: string): View {
  return { ...current, name: name.trim() };
}

// The saved list once `saved` is stored: in place of any view with its id, sorted by name.
export function withSaved(views: readonly View[], saved: View): View[] {
  return [...views.filter((view) => view.id !== saved.id), saved].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}
