// Joins in the view state: the alias a picked table gets, the pair guessed for it, and the renaming
// and removal of an alias everywhere the view names it.
import { aliasOfRef, type field } from "../browser/fields";
import { aliasOf, type viewState } from "../browser/view";
import { items, type Column, type Condition, type Pair } from "../../lib/records";

export const joinKinds = ["LEFT", "INNER", "RIGHT", "FULL", "CROSS", "LEFT ANY", "INNER ANY", "LEFT SEMI", "LEFT ANTI"];

export function newJoin(count: number) {
  return { kind: "LEFT", database: "", table: "", alias: `j${count}`, on: [] as Pair[] };
}

// The picked table's name as an alias, numbered from 2 while another alias of the view has it.
export function freshAlias(table: string, taken: readonly string[]): string {
  const base = aliasOf(table);
  if (!taken.includes(base)) return base;
  let n = 2;
  while (taken.includes(`${base}${n}`)) n += 1;
  return `${base}${n}`;
}

// The pair joining the picked table: "{table}_id" to its "id"; else a shared name, first among the
// names ending in "id"; else one empty pair.
export function guessPair(before: readonly field[], table: string, columns: readonly Column[], alias: string): Pair {
  const names = new Set(columns.map((column) => column.name));
  const byKey = before.find((one) => one.name === `${table}_id`);
  if (byKey && names.has("id")) return { left: byKey.ref, right: `${alias}.id` };
  const shared = before.find((one) => one.name.endsWith("id") && names.has(one.name)) ?? before.find((one) => names.has(one.name));
  return shared ? { left: shared.ref, right: `${alias}.${shared.name}` } : { left: "", right: "" };
}

export type aliasCheck = "ok" | "same" | "refused";

// Whether `alias` may replace the join at `index`'s alias.
export function checkAlias(view: viewState, index: number, alias: string): aliasCheck {
  if (alias === view.joins[index]?.alias) return "same";
  if (alias === "" || alias.includes(".")) return "refused";
  if (alias === view.alias || view.joins.some((join) => join.alias === alias)) return "refused";
  return "ok";
}

// `ref` with its alias replaced, only where the alias is the whole of it: "j1.x" follows j1, "j10.x" not.
export function renameRef(ref: string, from: string, to: string): string {
  return ref.startsWith(`${from}.`) ? `${to}${ref.slice(from.length)}` : ref;
}

function renameKeys<T>(map: Record<string, T>, rename: (ref: string) => string): Record<string, T> {
  return Object.fromEntries(Object.entries(map).map(([key, value]) => [rename(key), value]));
}

function renameTree(node: Condition, rename: (ref: string) => string): Condition {
  return { ...node, ref: rename(node.ref), children: items(node.children).map((child) => renameTree(child, rename)) };
}

// Renames the join at `index` and every reference that names its alias.
export function renameJoin(view: viewState, index: number, to: string): void {
  const from = view.joins[index].alias;
  const rename = (ref: string) => renameRef(ref, from, to);
  view.joins[index].alias = to;
  view.columns = view.columns.map(rename);
  view.facets = view.facets.map(rename);
  view.kept = renameKeys(view.kept, rename);
  view.dropped = renameKeys(view.dropped, rename);
  view.texts = renameKeys(view.texts, rename);
  view.filters = renameKeys(view.filters, rename);
  view.paths = renameKeys(view.paths, rename);
  view.where = renameTree(view.where, rename);
  view.group = view.group.map(rename);
  view.measures = view.measures.map((measure) => ({ ...measure, ref: rename(measure.ref) }));
  view.sort = view.sort.map((key) => ({ ...key, key: rename(key.key) }));
  view.charts = view.charts.map((chart) => ({
    ...chart,
    x: rename(chart.x),
    split: rename(chart.split),
    measures: chart.measures.map((measure) => ({ ...measure, ref: rename(measure.ref) })),
  }));
  for (const join of view.joins) join.on = items(join.on).map((pair) => ({ left: rename(pair.left), right: rename(pair.right) }));
}

function withoutKeys<T>(map: Record<string, T>, names: (ref: string) => boolean): Record<string, T> {
  return Object.fromEntries(Object.entries(map).filter(([key]) => !names(key)));
}

// Conditions on the alias leave the tree; groups and sql conditions stay.
function dropFromTree(node: Condition, names: (ref: string) => boolean): Condition {
  const children = items(node.children)
    .filter((child) => child.op === "group" || child.op === "sql" || !names(child.ref))
    .map((child) => (child.op === "group" ? dropFromTree(child, names) : child));
  return { ...node, children };
}

// Removes every use of `alias` from the view; the join itself stays for the caller to drop or refill.
export function forgetAlias(view: viewState, alias: string): void {
  const names = (ref: string) => ref !== "" && aliasOfRef(ref) === alias && ref.includes(".");
  view.columns = view.columns.filter((ref) => !names(ref));
  view.facets = view.facets.filter((ref) => !names(ref));
  view.kept = withoutKeys(view.kept, names);
  view.dropped = withoutKeys(view.dropped, names);
  view.texts = withoutKeys(view.texts, names);
  view.filters = withoutKeys(view.filters, names);
  view.paths = withoutKeys(view.paths, names);
  view.where = dropFromTree(view.where, names);
  view.group = view.group.filter((ref) => !names(ref));
  view.measures = view.measures.filter((measure) => measure.fn === "count" || !names(measure.ref));
  view.sort = view.sort.filter((key) => !names(key.key));
  view.charts = view.charts
    .filter((chart) => !names(chart.x))
    .map((chart) => ({
      ...chart,
      split: names(chart.split) ? "" : chart.split,
      measures: chart.measures.map((measure) => (names(measure.ref) ? { ...measure, ref: "" } : measure)),
    }));
  for (const join of view.joins) join.on = items(join.on).filter((pair) => !names(pair.left) && !names(pair.right));
}

export function removeJoin(view: viewState, index: number): void {
  forgetAlias(view, view.joins[index].alias);
  view.joins = view.joins.filter((_, at) => at !== index);
}

// Fills the join at `index` with the picked table: the old alias is forgotten, the pair guessed from
// the fields before it, and the table's columns shown, but for the right sides of the pairs.
export function pickJoinTable(view: viewState, index: number, picked: { database: string; table: string }, columns: readonly Column[], before: readonly field[]): void {
  const join = view.joins[index];
  const taken = [view.alias, ...view.joins.filter((_, at) => at !== index).map((other) => other.alias)];
  const alias = freshAlias(picked.table, taken);
  forgetAlias(view, join.alias);
  const pair = guessPair(before, picked.table, columns, alias);
  view.joins[index] = { ...view.joins[index], database: picked.database, table: picked.table, alias, on: [pair] };
  const rights = new Set([pair.right]);
  view.columns = [...view.columns, ...columns.map((column) => `${alias}.${column.name}`).filter((ref) => !rights.has(ref))];
}
