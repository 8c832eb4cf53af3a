// The columns a view can use: those of the base table and of every join with a chosen table, each
// followed by the JSON paths unwrapped from it; and how each reference is labelled.
import type { viewState } from "./view";
import { items, type Column, type Header, type Measure, type Spec } from "../../lib/records";

export interface field {
  ref: string;
  alias: string;
  database: string;
  table: string;
  name: string;
  type: string;
  kind: string;
}

// The server's column listing grouped by "{database}.{table}", in listing order.
export type columnListing = Map<string, Column[]>;

export function groupColumns(columns: readonly Column[] | null): columnListing {
  const listing: columnListing = new Map();
  for (const column of items(columns as Column[] | null)) {
    const key = `${column.database}.${column.table}`;
    const known = listing.get(key);
    if (known) known.push(column);
    else listing.set(key, [column]);
  }
  return listing;
}

export function columnsOf(listing: columnListing, database: string, table: string): Column[] {
  return listing.get(`${database}.${table}`) ?? [];
}

// The alias part of a reference: the text before its first dot.
export function aliasOfRef(ref: string): string {
  const dot = ref.indexOf(".");
  return dot < 0 ? ref : ref.slice(0, dot);
}

function fieldOf(alias: string, column: Column): field {
  const { database, table, name, type, kind } = column;
  return { ref: `${alias}.${name}`, alias, database, table, name, type, kind };
}

function tableFields(view: viewState, listing: columnListing, alias: string, database: string, table: string): field[] {
  const found: field[] = [];
  for (const column of columnsOf(listing, database, table)) {
    const own = fieldOf(alias, column);
    found.push(own);
    for (const path of view.paths[own.ref] ?? []) found.push(fieldOf(alias, path));
  }
  return found;
}

export function fieldsOf(view: viewState, listing: columnListing, database: string, table: string): field[] {
  const found = tableFields(view, listing, view.alias, database, table);
  for (const join of view.joins) {
    if (join.table !== "") found.push(...tableFields(view, listing, join.alias, join.database, join.table));
  }
  return found;
}

// Each field's reference to its kind.
export function kindsOf(fields: readonly field[]): Map<string, string> {
  return new Map(fields.map((one) => [one.ref, one.kind]));
}

// Names the columns of a view: "#n" names the n-th measure; a column reads as its bare name unless
// another field has that name too, then as the whole reference.
export function labeller(fields: readonly field[], measures: readonly Measure[]): (ref: string) => string {
  const byRef = new Map(fields.map((one) => [one.ref, one]));
  const uses = new Map<string, number>();
  for (const one of fields) uses.set(one.name, (uses.get(one.name) ?? 0) + 1);
  const columnLabel = (ref: string): string => {
    const known = byRef.get(ref);
    if (!known) return ref.slice(ref.indexOf(".") + 1);
    return (uses.get(known.name) ?? 0) > 1 ? ref : known.name;
  };
  return (ref: string): string => {
    if (!ref.startsWith("#")) return columnLabel(ref);
    const measure = measures[Number(ref.slice(1))];
    if (!measure) return ref;
    if (measure.fn === "count") return "count";
    return `${measure.fn}(${measure.ref === "" ? "?" : columnLabel(measure.ref)})`;
  };
}

// The headers a view's rows would have, from the column listing: its shown columns in order, each with its
// listed type and kind. A grouped view's columns are its groups and measures, which the listing cannot name.
export function listedHeaders(spec: Spec, fields: readonly field[]): Header[] {
  if (items(spec.group).length > 0) return [];
  const byRef = new Map(fields.map((one) => [one.ref, one]));
  return items(spec.columns).flatMap((ref) => {
    const known = byRef.get(ref);
    return known ? [{ key: ref, name: known.name, type: known.type, kind: known.kind }] : [];
  });
}
