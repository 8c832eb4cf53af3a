// Turns a view state into the `Spec` the backend receives: only what is usable and in scope goes out,
// so a half-made join, condition or sort key never reaches the server.
import { aliasOfRef } from "./fields";
import { parseFilter } from "./filter_text";
import { arity } from "./operators";
import { emptyGroup, type viewJoin, type viewState } from "./view";
import { items, type cell, type Condition, type Join, type Measure, type Sort, type Spec } from "../../lib/records";

export const pageRows = 200;

// Joins whose table is chosen, with only their complete pairs; a join needs a pair unless it is CROSS.
export function usableJoins(joins: readonly viewJoin[]): Join[] {
  const usable: Join[] = [];
  for (const join of joins) {
    if (join.table === "") continue;
    const on = items(join.on).filter((pair) => pair.left !== "" && pair.right !== "");
    if (join.kind === "CROSS" || on.length > 0) usable.push({ ...join, on });
  }
  return usable;
}

export type scope = (ref: string) => boolean;

// A reference is in scope when it names the base table or a usable join.
export function scopeOf(alias: string, joins: readonly Join[]): scope {
  const aliases = new Set([alias, ...joins.map((join) => join.alias)]);
  return (ref) => aliases.has(aliasOfRef(ref));
}

// Whether a condition carries everything its operator needs.
export function complete(condition: Condition): boolean {
  const values = items(condition.values);
  if (condition.op === "sql") return values.length === 1 && values[0].trim() !== "";
  const wanted = arity(condition.op);
  if (wanted === undefined || condition.ref === "") return false;
  return wanted < 0 ? values.length > 0 : values.length === wanted;
}

// The filter tree without incomplete conditions and conditions out of scope; every group stays.
export function prune(node: Condition, inScope: scope): Condition | undefined {
  if (node.op === "group") {
    const children = items(node.children).flatMap((child) => prune(child, inScope) ?? []);
    return { ...node, values: items(node.values), children };
  }
  if (!complete(node)) return undefined;
  if (node.op !== "sql" && !inScope(node.ref)) return undefined;
  return { ...node, values: items(node.values), children: [] };
}

// The conditions of the filter boxes under the headers, for columns in scope with a known kind.
export function columnFilters(filters: Record<string, string>, inScope: scope, kinds: Map<string, string>): Condition[] {
  const conditions: Condition[] = [];
  for (const [ref, text] of Object.entries(filters)) {
    const kind = kinds.get(ref);
    if (kind === undefined || !inScope(ref)) continue;
    const condition = parseFilter(text, ref, kind);
    if (condition) conditions.push(condition);
  }
  return conditions;
}

export function picksOf(picks: Record<string, cell[]>, inScope: scope): Record<string, cell[]> {
  return Object.fromEntries(Object.entries(picks).filter(([ref, values]) => inScope(ref) && values.length > 0));
}

function measuresOf(view: viewState, group: string[], inScope: scope): Measure[] {
  if (group.length === 0) return [];
  return view.measures.filter((measure) => measure.fn === "count" || inScope(measure.ref));
}

// Sort keys that the statement can use: a measure that is sent, or a column in scope that, in a grouped
// view, is grouped.
export function validSort(sort: readonly Sort[], group: string[], measures: number, inScope: scope): Sort[] {
  return sort.filter(({ key }) => {
    if (key.startsWith("#")) return /^#\d+$/.test(key) && Number(key.slice(1)) < measures;
    if (!inScope(key)) return false;
    return group.length === 0 || group.includes(key);
  });
}

// Everything the view sends, worked out once per change of the view state.
export interface builtSpec {
  spec: Spec;
  // Top-level conditions of the filter tree, column filters, columns with picks and the search.
  filters: number;
}

export function buildSpec(server: string, database: string, table: string, view: viewState, kinds: Map<string, string>): builtSpec {
  const joins = usableJoins(view.joins);
  const inScope = scopeOf(view.alias, joins);
  const tree = prune(view.where, inScope) ?? emptyGroup();
  const filtered = columnFilters(view.filters, inScope, kinds);
  const kept = picksOf(view.kept, inScope);
  const dropped = picksOf(view.dropped, inScope);
  const group = view.group.filter(inScope);
  const measures = measuresOf(view, group, inScope);
  const picked = new Set([...Object.keys(kept), ...Object.keys(dropped)]);
  const spec: Spec = {
    server,
    database,
    table,
    alias: view.alias,
    joins,
    columns: view.columns.filter(inScope),
    search: view.search,
    where: { ...emptyGroup(), children: [tree, ...filtered] },
    in: kept,
    out: dropped,
    group,
    measures,
    sort: validSort(view.sort, group, measures.length, inScope),
    limit: pageRows,
    offset: 0,
  };
  const filters = items(tree.children).length + filtered.length + picked.size + (view.search === "" ? 0 : 1);
  return { spec, filters };
}
