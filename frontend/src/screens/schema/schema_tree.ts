// The rows of the schema tree, built from the listings, the saved views, the filter and the open list.
import type { listing } from "../../lib/state/listings";
import type { Table, View } from "../../lib/records";

export type treeRow =
  | { kind: "server"; key: string; server: string; expanded: boolean; count: number | undefined; failure: string }
  | { kind: "failure"; key: string; server: string; failure: string }
  | { kind: "database"; key: string; server: string; database: string; expanded: boolean; tables: number; bytes: number }
  | { kind: "table"; key: string; server: string; table: Table; level: number }
  | { kind: "view"; key: string; server: string; view: View; level: number }
  | { kind: "nothing"; key: string };

export interface treeInput {
  listings: listing[];
  views: View[];
  open: string[];
  // Whether the filter holds at least one word, and whether a table's text passes it.
  filtering: boolean;
  passes: (text: string) => boolean;
}

// The text a table is filtered by.
export function tableText(server: string, table: Table): string {
  return table.database ? `${server} ${table.database}.${table.name}` : `${server} ${table.name}`;
}

export function databaseKey(server: string, database: string): string {
  return `${server}/${database}`;
}

export function buildTree(input: treeInput): treeRow[] {
  const rows: treeRow[] = [];
  for (const entry of input.listings) rows.push(...serverRows(input, entry));
  if (input.filtering && rows.length === 0) rows.push({ kind: "nothing", key: "nothing" });
  return rows;
}

function serverRows(input: treeInput, entry: listing): treeRow[] {
  const { server } = entry;
  const tables = entry.tables?.filter((table) => !input.filtering || input.passes(tableText(server, table)));
  if (input.filtering && !tables?.length) return [];
  const expanded = input.filtering || input.open.includes(server);
  const rows: treeRow[] = [
    { kind: "server", key: server, server, expanded, count: tables?.length, failure: entry.failure },
  ];
  if (!expanded) return rows;
  if (entry.failure) rows.push({ kind: "failure", key: `${server}!failure`, server, failure: entry.failure });
  for (const [database, group] of byDatabase(tables ?? [])) {
    if (!database) {
      for (const table of group) rows.push(...tableRows(input, server, table, 2));
      continue;
    }
    const key = databaseKey(server, database);
    const open = input.filtering || input.open.includes(key);
    const bytes = group.reduce((sum, table) => sum + (table.bytes ?? 0), 0);
    rows.push({ kind: "database", key, server, database, expanded: open, tables: group.length, bytes });
    if (open) for (const table of group) rows.push(...tableRows(input, server, table, 3));
  }
  return rows;
}

// Tables grouped by database, databases in the order their first table came.
function byDatabase(tables: Table[]): Map<string, Table[]> {
  const groups = new Map<string, Table[]>();
  for (const table of tables) {
    const group = groups.get(table.database);
    if (group) group.push(table);
    else groups.set(table.database, [table]);
  }
  return groups;
}

function tableRows(input: treeInput, server: string, table: Table, level: number): treeRow[] {
  const key = `${databaseKey(server, table.database)}/${table.name}`;
  const rows: treeRow[] = [{ kind: "table", key, server, table, level }];
  for (const view of input.views) {
    if (view.server === server && view.database === table.database && view.table === table.name) {
      rows.push({ kind: "view", key: `${key}#${view.id}`, server, view, level: level + 1 });
    }
  }
  return rows;
}

// The open list with `key` opened (moved to the end) or closed.
export function toggled(open: string[], key: string, expanded: boolean): string[] {
  const rest = open.filter((kept) => kept !== key);
  return expanded ? [...rest, key] : rest;
}

// The engine's word shown in place of a row count.
export function engineWord(engine: string): string {
  const words: Record<string, string> = {
    View: "view",
    MaterializedView: "mat view",
    LiveView: "live view",
    Dictionary: "dict",
    Merge: "merge",
    Null: "null",
  };
  return words[engine] ?? "-";
}

// "{database}.{table}" with each part bare when it is a plain identifier, else in backquotes.
export function insertedName(table: Table): string {
  const part = (name: string) =>
    /^[A-Za-z_][A-Za-z0-9_]*$/.test(name) ? name : "`" + name.replace(/[\\`]/g, (c) => "\\" + c) + "`";
  return `${part(table.database)}.${part(table.name)}`;
}

export const openKey = "tallowmere.schema.open";

// The stored open list; anything but a JSON array of texts reads as empty.
export function readOpen(stored: string | null): string[] {
  try {
    const parsed: unknown = JSON.parse(stored ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((key): key is string => typeof key === "string") : [];
  } catch {
    return [];
  }
}
