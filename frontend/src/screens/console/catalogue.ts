// What the editor completes from the server's catalogue: the namespace of databases, tables and columns,
// and the columns of the tables a statement names.
import type { Completion } from "@codemirror/autocomplete";
import type { SQLNamespace } from "@codemirror/lang-sql";

import type { Column, Table } from "../../lib/records";

// Columns grouped by "{database}.{table}", in the order they were listed.
export type columnsByTable = Map<string, Column[]>;

export function groupColumns(columns: Column[]): columnsByTable {
  const grouped: columnsByTable = new Map();
  for (const column of columns) {
    const key = `${column.database}.${column.table}`;
    const list = grouped.get(key);
    if (list) list.push(column);
    else grouped.set(key, [column]);
  }
  return grouped;
}

// One namespace per database holding its tables, each holding its columns.
export function schemaNamespace(tables: Table[], columns: columnsByTable): SQLNamespace {
  const databases: Record<string, { self: Completion; children: Record<string, SQLNamespace> }> = {};
  for (const table of tables) {
    const database = (databases[table.database] ??= { self: { label: table.database, type: "namespace", detail: "database" }, children: {} });
    const own = columns.get(`${table.database}.${table.name}`) ?? [];
    database.children[table.name] = {
      self: { label: table.name, type: "type", detail: table.engine },
      children: own.map((column) => ({ label: column.name, type: "property", detail: column.type })),
    };
  }
  return databases;
}

// A token of a statement as far as naming tables goes: a word, a quoted identifier, a dot, or anything else.
interface token {
  kind: "word" | "quoted" | "dot" | "other";
  text: string;
}

// Strings and comments are skipped; quoted identifiers keep their unescaped text.
const tokenPattern = /(--[^\n]*|#[^\n]*|\/\*[\s\S]*?(?:\*\/|$))|('(?:[^'\\]|\\[\s\S])*'?)|(`(?:[^`\\]|\\[\s\S])*`?|"(?:[^"\\]|\\[\s\S])*"?)|([A-Za-z_][A-Za-z0-9_$]*)|(\.)|(\S)/g;

function tokensOf(statement: string): token[] {
  const found: token[] = [];
  for (const match of statement.matchAll(tokenPattern)) {
    const [, comment, string, quoted, word, dot] = match;
    if (comment !== undefined || string !== undefined) continue;
    if (quoted !== undefined) found.push({ kind: "quoted", text: unquote(quoted) });
    else if (word !== undefined) found.push({ kind: "word", text: word });
    else if (dot !== undefined) found.push({ kind: "dot", text: "." });
    else found.push({ kind: "other", text: match[0] });
  }
  return found;
}

function unquote(quoted: string): string {
  const close = quoted.length > 1 && quoted.endsWith(quoted[0]) ? -1 : undefined;
  return quoted.slice(1, close).replace(/\\([\s\S])/g, "$1");
}

const namingWords = new Set(["from", "join", "into", "table", "update"]);

// The names that follow "from", "join", "into", "table" and "update" in a statement, each as its parts.
export function tablesNamed(statement: string): string[][] {
  const tokens = tokensOf(statement);
  const names: string[][] = [];
  for (let at = 0; at < tokens.length; at++) {
    if (tokens[at].kind !== "word" || !namingWords.has(tokens[at].text.toLowerCase())) continue;
    const parts: string[] = [];
    let next = at + 1;
    while (tokens[next]?.kind === "word" || tokens[next]?.kind === "quoted") {
      parts.push(tokens[next].text);
      if (tokens[next + 1]?.kind !== "dot") break;
      next += 2;
    }
    if (parts.length > 0) names.push(parts);
  }
  return names;
}

// The columns of the named tables, each column name once: a name of two parts is that database's table,
// one part is every table of that name.
export function namedColumns(names: string[][], columns: columnsByTable): Column[] {
  const chosen = new Map<string, Column>();
  const take = (list: Column[] | undefined) => {
    for (const column of list ?? []) if (!chosen.has(column.name)) chosen.set(column.name, column);
  };
  for (const parts of names) {
    if (parts.length === 2) take(columns.get(`${parts[0]}.${parts[1]}`));
    else if (parts.length === 1) for (const list of columns.values()) if (list[0]?.table === parts[0]) take(list);
  }
  return [...chosen.values()];
}

// Column entries rank above keywords, functions and schema names.
export function columnEntries(columns: Column[]): Completion[] {
  return columns.map((column) => ({ label: column.name, type: "property", detail: column.type, boost: 50 }));
}

// Whether two listings name the same tables with the same engines: what the editor completes from. Row
// counts and sizes, which every write changes, do not count.
export function sameCatalogue(one: Table[], other: Table[]): boolean {
  if (one.length !== other.length) return false;
  return one.every((table, at) => table.database === other[at].database && table.name === other[at].name && table.engine === other[at].engine);
}
