// The records that cross the bridge, as the backend writes them. Lists and maps may arrive as null,
// which stands for empty: read them through `items` and `entries`.

export type cell = string | null;

export interface Pair {
  left: string;
  right: string;
}

export interface Join {
  kind: string;
  database: string;
  table: string;
  alias: string;
  on: Pair[] | null;
}

export interface Condition {
  op: string;
  ref: string;
  values: string[] | null;
  any: boolean;
  children: Condition[] | null;
}

export interface Measure {
  fn: string;
  ref: string;
}

export interface Sort {
  key: string;
  descending: boolean;
}

export interface Spec {
  server: string;
  database: string;
  table: string;
  alias: string;
  joins: Join[] | null;
  columns: string[] | null;
  search: string;
  where: Condition;
  in: Record<string, cell[]> | null;
  out: Record<string, cell[]> | null;
  group: string[] | null;
  measures: Measure[] | null;
  sort: Sort[] | null;
  limit: number;
  offset: number;
  // Answer exactly at once, with no first answer from a spread of the rows however big the table.
  exact?: boolean;
}

export interface ChartSpec {
  id: string;
  x: string;
  measures: Measure[] | null;
  split: string;
  period: string;
}

export interface LogsFilter {
  period: string;
  search: string;
  in: Record<string, string[]> | null;
  out: Record<string, string[]> | null;
  dimensions: string[] | null;
  before: string;
  after: string;
}

export interface Header {
  key: string;
  name: string;
  type: string;
  kind: string;
}

export interface Page {
  headers: Header[] | null;
  rows: cell[][] | null;
  raw: string[] | null;
  // read from part of the table, stopped at the server's read limit: a sort is of that part only
  cut?: boolean;
}

export interface Table {
  database: string;
  name: string;
  engine: string;
  rows: number | null;
  bytes: number | null;
  // The columns of the table's sort key, in order, when the key is plain columns.
  sort?: string[] | null;
}

export interface Column {
  database: string;
  table: string;
  name: string;
  type: string;
  kind: string;
  facet: boolean;
}

export interface Count {
  value: cell;
  count: number;
}

export interface Tally {
  counts: Count[] | null;
  values: number;
  // false for a first answer counted from a spread of the rows (the share of them), scaled up, or a cut one
  exact?: boolean;
  share?: number;
  // counted from the rows read before the server's read limit stopped the reading (share 0 when not known)
  cut?: boolean;
}

export interface Total {
  rows: number;
  exact?: boolean;
  share?: number;
  cut?: boolean;
}

export interface Answer {
  page: Page;
  capped: boolean;
  written: number;
}

export interface Dialect {
  keywords: string[] | null;
  functions: string[] | null;
  types: string[] | null;
}

export interface Format {
  name: string;
  aliases: string[] | null;
  text: boolean;
}

export interface Series {
  name: string;
  values: number[] | null;
}

export interface Plot {
  kind: string;
  bucket: string;
  labels: string[] | null;
  series: Series[] | null;
  exact?: boolean;
  share?: number;
  cut?: boolean;
}

export interface LogsRecord {
  stream: string;
  ts: string;
  inserted_at: string;
  level: string;
  scope: string;
  log: string;
  attrs: string;
}

export interface LogsCount {
  value: string;
  count: number;
}

export interface LogsResult {
  records: LogsRecord[] | null;
  facets: Record<string, LogsCount[]> | null;
}

export interface View {
  id: string;
  server: string;
  database: string;
  table: string;
  name: string;
  view: string;
}

export interface Features {
  shape: boolean;
  charts: boolean;
  console: boolean;
  export: boolean;
  paths: boolean;
  logs: boolean;
  ops: string[] | null;
}

export interface ServerConfig {
  driver: string;
  url: string;
  user: string;
  password: string;
  budget?: string;
  folder?: string;
  demo?: string;
  login?: string;
  features?: Features;
}

export interface ViewsConfig {
  server: string;
  password: string;
}

export interface Config {
  views: ViewsConfig;
  servers: Record<string, ServerConfig> | null;
}

export interface Driver {
  name: string;
  user: boolean;
  views: boolean;
}

// A running ask and what its server has reported of it: rows and bytes read, rows to read (0 while unknown).
export interface Progress {
  purpose: string;
  server: string;
  rows: number;
  total: number;
  bytes: number;
  elapsed_ms: number;
}

// A list that may have arrived as null.
export function items<T>(list: T[] | null | undefined): T[] {
  return list ?? [];
}

// The entries of a map that may have arrived as null.
export function entries<T>(map: Record<string, T> | null | undefined): [string, T][] {
  return Object.entries(map ?? {});
}
