// Opening a table: its view state (a saved view, else the stored one, else fresh), its session and its
// current saved view, read from local storage; the table is then remembered as the server's last one.
import { readSession, type columnSize, type session } from "./session";
import { currentKey, currentViewId, keep, keepLastTable, sessionKey, viewKey, type keyStore, type tableName } from "./storage";
import { freshView, layView, sortNote, timeColumn, type viewState } from "./view";
import type { Column, Table, View } from "../../lib/records";

// A line for the failure registry: a failure when `message` is set, else the purpose is cleared; `note`
// is a status line instead.
export interface report {
  purpose: string;
  message?: string;
  note?: string;
}

export interface openedTable {
  view: viewState;
  // The session to bring back with the first load, and the column widths it kept.
  restore: session | undefined;
  sizes: Record<string, columnSize>;
  current: string;
  reports: report[];
}

function viewOf(json: string | null, fresh: viewState, name: string, reports: report[]): viewState {
  if (json === null) return fresh;
  const laid = layView(fresh, json);
  if (typeof laid !== "string") {
    reports.push({ purpose: "unreadable" });
    return laid;
  }
  reports.push({ purpose: "unreadable", message: `view of ${name} unreadable, started fresh: ${laid}` });
  return fresh;
}

function sessionOf(json: string | null, name: string, reports: report[]): session | undefined {
  if (json === null) return undefined;
  const read = readSession(json);
  if (typeof read !== "string") return read;
  reports.push({ purpose: "session", message: `saved session of ${name} unreadable, started at the top: ${read}` });
  return undefined;
}

export function openTable(store: keyStore, server: string, table: tableName, columns: Column[], from?: View, listed?: Table): openedTable {
  const name = `${table.database}.${table.table}`;
  const reports: report[] = [];
  const json = from ? from.view : store.getItem(viewKey(server, table));
  const fresh = freshView(table.table, columns, undefined, listed);
  const view = viewOf(json, fresh, name, reports);
  const note = view === fresh ? sortNote(view, timeColumn(columns), listed) : "";
  if (note) reports.push({ purpose: "sort", note });
  const restore = sessionOf(store.getItem(sessionKey(server, table)), name, reports);
  const current = from ? from.id : currentViewId(store, server, table);
  const refused = keepLastTable(store, server, table) ?? keep(store, currentKey(server, table), current);
  reports.push(refused ? { purpose: "open", message: `opening ${name} failed: ${refused}` } : { purpose: "open" });
  return { view, restore, sizes: restore?.sizes ?? {}, current, reports };
}
