// The rows of the schema tree, built from the listings, the saved views, the filter and the open list.
import type { listing } from "../../lib/state/listings";
import type { Table, View } from "../../lib/records";
import { formatNumber, formatSize } from "../../lib/toolkit/formats";
import { fuzzyPrefix, fuzzyPrefixMatches, fuzzyRest, fuzzyTarget } from "../../lib/toolkit/fuzzy";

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
  // The filter text: a table passes when its text (`tableText`) holds the filter's words (fuzzy matching).
  filter: string;
  // Whether the filter follows the one the last tree was built with: a text that extends it passes only
  // tables that passed before, so typing on only looks again at those.
  narrow?: boolean;
}

// The text a table is filtered by: its head (server and database, shared by the database's tables) and
// its name.
export function tableText(server: string, table: Table): string {
  return `${tableHead(server, table.database)} ${table.name}`;
}

function tableHead(server: string, database: string): string {
  return database ? `${server} ${database}` : server;
}

export function databaseKey(server: string, database: string): string {
  return `${server}/${database}`;
}

// "{server}/{database}/{table}": a table row's key.
export function tableKey(server: string, database: string, table: string): string {
  return `${databaseKey(server, database)}/${table}`;
}

// What the rows are built from, with the filter prepared for matching.
interface treeSource extends treeInput {
  query: fuzzyTarget;
  filtering: boolean;
}

export function buildTree(input: treeInput): treeRow[] {
  const rows: treeRow[] = [];
  const views = viewsByTable(input.views);
  const query = fuzzyTarget(input.filter);
  const source = { ...input, query, filtering: query.words.length > 0 };
  for (const entry of input.listings) serverRows(source, views, entry, rows);
  if (source.filtering && rows.length === 0) rows.push({ kind: "nothing", key: "nothing" });
  return rows;
}

// `next`, or `previous` when it holds the same rows: a keystroke that leaves the tree as it was (typing on
// while every table still passes) then changes nothing on the page. Rows of tables are made once, so they
// compare by identity; the few others by their fields.
export function unlessSame(previous: treeRow[], next: treeRow[]): treeRow[] {
  if (previous.length !== next.length) return next;
  for (let at = 0; at < next.length; at++) if (!sameRow(previous[at], next[at])) return next;
  return previous;
}

function sameRow(a: treeRow, b: treeRow): boolean {
  if (a === b) return true;
  if (a.kind === "table" || a.kind !== b.kind) return false;
  const fields = Object.keys(a) as (keyof typeof a)[];
  return fields.length === Object.keys(b).length && fields.every((field) => a[field] === b[field as keyof typeof b]);
}

// A table with what filtering and drawing ask of it on every keystroke, made once per listing. Its row
// is made once too: the tree hands the same row to the page while the listing stays, so rows a keystroke
// keeps are not drawn again.
interface preparedTable {
  table: Table;
  // The name prepared for matching, when a filter first asks for it.
  name?: fuzzyTarget;
  key: string;
  row: Extract<treeRow, { kind: "table" }>;
}

// A table's text starts with its server and database: those words are matched once for all its tables.
interface preparedDatabase {
  database: string;
  head: fuzzyTarget;
  tables: preparedTable[];
  // The letters of all its words, head and names, once a filter asks: a query with a letter outside them
  // passes none of its tables.
  letters?: number;
  // The size of its tables, once drawn.
  bytes?: number;
}

// Listings are replaced whole when they change, so a listing's table array names its preparation.
const preparations = new WeakMap<Table[], { server: string; databases: preparedDatabase[] }>();

function prepared(server: string, tables: Table[]): preparedDatabase[] {
  const known = preparations.get(tables);
  if (known?.server === server) return known.databases;
  const groups = new Map<string, preparedTable[]>();
  for (const table of tables) {
    const key = tableKey(server, table.database, table.name);
    // Tables outside any database sit right under their server.
    const row = { kind: "table" as const, key, server, table, level: table.database ? 3 : 2 };
    const entry = { table, key, row };
    const group = groups.get(table.database);
    if (group) group.push(entry);
    else groups.set(table.database, [entry]);
  }
  // Databases in the order their first table came.
  const databases = Array.from(groups, ([database, group]) => ({ database, head: fuzzyTarget(tableHead(server, database)), tables: group }));
  preparations.set(tables, { server, databases });
  return databases;
}

// Saved views by "{server}/{database}/{table}".
function viewsByTable(views: View[]): Map<string, View[]> {
  const found = new Map<string, View[]>();
  for (const view of views) {
    const key = tableKey(view.server, view.database, view.table);
    const list = found.get(key);
    if (list) list.push(view);
    else found.set(key, [view]);
  }
  return found;
}

function serverRows(input: treeSource, views: Map<string, View[]>, entry: listing, rows: treeRow[]): void {
  const { server } = entry;
  const databases = entry.tables ? passing(input, prepared(server, entry.tables)) : undefined;
  const count = databases?.reduce((sum, database) => sum + database.tables.length, 0);
  if (input.filtering && !count) return;
  const expanded = input.filtering || input.open.includes(server);
  rows.push({ kind: "server", key: server, server, expanded, count, failure: entry.failure });
  if (!expanded) return;
  if (entry.failure) rows.push({ kind: "failure", key: `${server}!failure`, server, failure: entry.failure });
  for (const group of databases ?? []) {
    const { database, tables } = group;
    if (!database) {
      tableRows(views, tables, rows);
      continue;
    }
    const key = databaseKey(server, database);
    const open = input.filtering || input.open.includes(key);
    group.bytes ??= tables.reduce((sum, { table }) => sum + (table.bytes ?? 0), 0);
    rows.push({ kind: "database", key, server, database, expanded: open, tables: tables.length, bytes: group.bytes });
    if (open) tableRows(views, tables, rows);
  }
}

// The last filter text of each listing and the databases with the tables that passed it.
const lastPassed = new WeakMap<preparedDatabase[], { query: string; kept: preparedDatabase[] }>();

// The databases with only their tables that pass the filter; databases left empty are dropped. A text
// that extends the last one looks only at the tables that passed that one.
function passing(input: treeSource, databases: preparedDatabase[]): preparedDatabase[] {
  if (!input.filtering) return databases;
  const last = lastPassed.get(databases);
  const narrowing = input.narrow === true && last !== undefined && input.filter.startsWith(last.query);
  const kept: preparedDatabase[] = [];
  for (const group of narrowing ? last.kept : databases) {
    const matching = passingTables(input.query, group);
    // A database that keeps all its tables is handed on as it was.
    if (matching.length === group.tables.length) kept.push(group);
    else if (matching.length) kept.push({ ...group, tables: matching, bytes: undefined });
  }
  if (input.narrow) lastPassed.set(databases, { query: input.filter, kept });
  return kept;
}

function passingTables(query: fuzzyTarget, group: preparedDatabase): preparedTable[] {
  const prefix = fuzzyPrefix(query, group.head);
  if (fuzzyPrefixMatches(prefix)) return group.tables;
  group.letters ??= group.tables.reduce((letters, table) => letters | nameOf(table).mask, group.head.mask);
  if ((query.mask & group.letters) !== query.mask) return [];
  return group.tables.filter((table) => fuzzyRest(prefix, nameOf(table)) !== null);
}

function nameOf(table: preparedTable): fuzzyTarget {
  return (table.name ??= fuzzyTarget(table.table.name));
}

function tableRows(views: Map<string, View[]>, tables: preparedTable[], rows: treeRow[]): void {
  for (const { row } of tables) {
    rows.push(row);
    const saved = views.size ? views.get(row.key) : undefined;
    if (!saved) continue;
    for (const view of saved) rows.push({ kind: "view", key: `${row.key}#${view.id}`, server: row.server, view, level: row.level + 1 });
  }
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

// A table's rows cell: its row count, else the engine's word.
export function rowsText(table: Table): string {
  return table.rows === null || table.rows === undefined ? engineWord(table.engine) : formatNumber(table.rows);
}

export function sizeText(table: Table): string {
  return table.bytes === null || table.bytes === undefined ? "" : formatSize(table.bytes);
}

// A marked row as copied: its cells' texts, tab-separated (a saved view's remove button is left out).
export function copiedLine(row: treeRow): string {
  switch (row.kind) {
    case "table":
      return [row.table.name, rowsText(row.table), sizeText(row.table)].join("\t");
    case "view":
      return row.view.name;
    case "server":
      return [row.server, row.failure ? "failed" : row.count === undefined ? "loading" : formatNumber(row.count), ""].join("\t");
    case "database":
      return [row.database, formatNumber(row.tables), formatSize(row.bytes)].join("\t");
    case "failure":
      return row.failure;
    default:
      return "no table matches";
  }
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
