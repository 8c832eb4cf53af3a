// The records of the bound calls that the table browser sends and reads, shaped as the backend writes
// them (lists and maps may arrive as null). Kept here until the page-wide record types land.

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
}

export interface Table {
  database: string;
  name: string;
  engine: string;
  rows: number | null;
  bytes: number | null;
}

export interface Column {
  database: string;
  table: string;
  name: string;
  type: string;
  kind: string;
  facet: boolean;
}

export interface View {
  id: string;
  server: string;
  database: string;
  table: string;
  name: string;
  view: string;
}

// A list that may have arrived as null.
export function items<T>(list: T[] | null | undefined): T[] {
  return list ?? [];
}
