// The view state: everything the user shapes about one table, kept per server and table and stored
// as JSON. The table browser, the shape panel, the facets, the charts and the row menus all edit this
// one record in place.
import { items, type cell, type Column, type Condition, type Measure, type Pair, type Sort, type Table } from "../../lib/records";

// A join as the view keeps it; it reaches the backend only while it is usable.
export interface viewJoin {
  kind: string;
  database: string;
  table: string;
  alias: string;
  on: Pair[];
}

export interface viewChart {
  id: string;
  x: string;
  measures: Measure[];
  split: string;
  kind: string;
}

export type viewTab = "rows" | "sql";

export interface viewState {
  alias: string;
  joins: viewJoin[];
  paths: Record<string, Column[]>;
  columns: string[];
  facets: string[];
  kept: Record<string, cell[]>;
  dropped: Record<string, cell[]>;
  texts: Record<string, string>;
  filters: Record<string, string>;
  search: string;
  where: Condition;
  group: string[];
  measures: Measure[];
  sort: Sort[];
  charts: viewChart[];
  tab: viewTab;
}

const facetCards = 6;

export function emptyGroup(): Condition {
  return { op: "group", ref: "", values: [], any: false, children: [] };
}

export function countMeasure(): Measure {
  return { fn: "count", ref: "" };
}

// A new chart over `x`: one count, no split, its kind chosen by the plot.
export function newChart(x: string, id: string = crypto.randomUUID()): viewChart {
  return { id, x, measures: [countMeasure()], split: "", kind: "auto" };
}

// The alias a table gets in the statement: dots would read as column paths.
// The column a fresh view charts and sorts its newest rows first by.
export function timeColumn(columns: readonly Column[]): Column | undefined {
  return columns.find((column) => column.kind === "time");
}

export function aliasOf(table: string): string {
  return table.replaceAll(".", "_");
}

// From this many rows a table is not sorted by a time column its sort key does not begin with: the server
// would read every row to find the newest ones.
export const bigSortRows = 10_000_000;

// The first sort of a table with a time column: the newest rows first, unless the table is big and its own sort
// key does not begin with the time column; then the sort key, which the server reads in order.
export function defaultSort(alias: string, time: Column | undefined, listed?: Table): Sort[] {
  if (!time) return [];
  const key = items(listed?.sort);
  const big = (listed?.rows ?? 0) >= bigSortRows;
  if (!big || key.length === 0 || key[0] === time.name) return [{ key: `${alias}.${time.name}`, descending: true }];
  return key.map((name) => ({ key: `${alias}.${name}`, descending: false }));
}

// The status line of a fresh view sorted by its table's sort key instead of its time column; "" otherwise.
export function sortNote(view: viewState, time: Column | undefined, listed?: Table): string {
  if (!time || !listed || view.sort.length === 0 || view.sort[0].key === `${view.alias}.${time.name}`) return "";
  const rows = (listed.rows ?? 0).toLocaleString("en-US");
  return `sorted by the table's sort key (${items(listed.sort).join(", ")}): the newest of ${rows} rows by ${time.name} would read them all`;
}

// The fresh view of `table` from its columns: all shown, the newest rows first when it has a time
// column (or the table's sort key, for a big table that is not sorted by it), which is also charted.
export function freshView(table: string, columns: readonly Column[], chartId?: string, listed?: Table): viewState {
  const alias = aliasOf(table);
  const ref = (column: Column) => `${alias}.${column.name}`;
  const time = timeColumn(columns);
  return {
    alias,
    joins: [],
    paths: {},
    columns: columns.map(ref),
    facets: columns.filter((column) => column.facet).slice(0, facetCards).map(ref),
    kept: {},
    dropped: {},
    texts: {},
    filters: {},
    search: "",
    where: emptyGroup(),
    group: [],
    measures: [countMeasure()],
    sort: defaultSort(alias, time, listed),
    charts: time ? [newChart(ref(time), chartId)] : [],
    tab: "rows",
  };
}

type shape = "text" | "list" | "map" | "tree" | "tab";

const shapes: Record<keyof viewState, shape> = {
  alias: "text",
  joins: "list",
  paths: "map",
  columns: "list",
  facets: "list",
  kept: "map",
  dropped: "map",
  texts: "map",
  filters: "map",
  search: "text",
  where: "tree",
  group: "list",
  measures: "list",
  sort: "list",
  charts: "list",
  tab: "tab",
};

function fits(value: unknown, kind: shape): boolean {
  switch (kind) {
    case "text":
      return typeof value === "string";
    case "list":
      return Array.isArray(value);
    case "map":
      return typeof value === "object" && value !== null && !Array.isArray(value);
    case "tree":
      return typeof value === "object" && value !== null && (value as Condition).op === "group";
    case "tab":
      return value === "rows" || value === "sql";
  }
}

// Lays the top-level keys of a stored or saved view over `fresh`: a key that an older record lacks
// (or holds as null) keeps its default, and keys this build does not know are carried along. Answers
// the view, or the reason the text is no view.
export function layView(fresh: viewState, json: string): viewState | string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(json);
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return "not a JSON object";
  const laid: Record<string, unknown> = { ...fresh };
  for (const [key, value] of Object.entries(parsed)) {
    if (value === null) continue;
    const kind = shapes[key as keyof viewState];
    if (kind && !fits(value, kind)) return `${key} holds ${JSON.stringify(value).slice(0, 40)}`;
    laid[key] = value;
  }
  return laid as unknown as viewState;
}
