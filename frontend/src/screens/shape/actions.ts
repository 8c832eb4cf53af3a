// The shape panel's edits that need the table browser: filling a join from the column listing,
// unwrapping JSON columns, and the facet cards and charts added from the column list.
import { columnsOf, fieldsOf, type columnListing, type field } from "../browser/fields";
import type { tableName } from "../browser/storage";
import { newChart, type viewState } from "../browser/view";
import { addCard } from "../facets/facet_card";
import { checkAlias, pickJoinTable, removeJoin, renameJoin } from "./joins";
import { call } from "../../lib/bridge";
import { items, type Column } from "../../lib/records";
import type { askBook } from "../../lib/state/asks";
import { failures } from "../../lib/state/failures.svelte";

// What these edits read of the table browser: the view they change, and what fills it in.
export interface shapeHost {
  readonly server: string;
  readonly view: viewState | undefined;
  readonly listing: columnListing | undefined;
  readonly opened: tableName | undefined;
  // The asks of unwrapping calls, dropped with the browser.
  readonly asks: askBook;
  readonly label: (ref: string) => string;
}

// Edits that need the view alone.
type viewHost = Pick<shapeHost, "view">;

// The fields a join's pairs may start from: the base table's and those of the joins before it.
export function fieldsBefore(browser: shapeHost, index: number): field[] {
  const { view, listing, opened } = browser;
  if (!view || !listing || !opened) return [];
  return fieldsOf({ ...view, joins: view.joins.slice(0, index) }, listing, opened.database, opened.table);
}

export function pickTable(browser: shapeHost, index: number, database: string, table: string): void {
  const { view, listing } = browser;
  if (!view) return;
  if (!listing) {
    failures.reportFailure(`join-${index}`, `reading the columns of ${database}.${table} failed: no column listing`);
    return;
  }
  pickJoinTable(view, index, { database, table }, columnsOf(listing, database, table), fieldsBefore(browser, index));
  failures.clear(`join-${index}`);
}

// Answers whether the rename was taken; a refusal reports and changes nothing.
export function renameAlias(browser: viewHost, index: number, alias: string): boolean {
  const view = browser.view;
  if (!view) return false;
  const check = checkAlias(view, index, alias);
  if (check === "refused") {
    failures.reportFailure(`alias-${index}`, `alias ${alias} is empty, holds a dot or is taken`);
    return false;
  }
  failures.clear(`alias-${index}`);
  if (check === "ok") renameJoin(view, index, alias);
  return true;
}

export function dropJoin(browser: viewHost, index: number): void {
  if (browser.view) removeJoin(browser.view, index);
}

// Wraps an unwrapped JSON column, or reads its paths from the server.
export async function toggleUnwrap(browser: shapeHost, one: field): Promise<void> {
  const view = browser.view;
  if (!view) return;
  const purpose = `paths-${one.ref}`;
  if (view.paths[one.ref]) {
    delete view.paths[one.ref];
    return;
  }
  const label = browser.label(one.ref);
  // A second click before the answer supersedes the first call; only the latest one's outcome counts.
  const ask = browser.asks.take(purpose);
  try {
    const paths = items(await call<Column[] | null>("Paths", browser.server, one.database, one.table, one.name, ask));
    if (!browser.asks.counts(purpose, ask) || browser.view !== view) return;
    view.paths[one.ref] = paths;
    failures.reportSuccess(purpose, `unwrapped ${paths.length} paths of ${label}`);
  } catch (failure) {
    if (browser.asks.counts(purpose, ask)) failures.reportFailure(purpose, `unwrapping ${label} failed: ${failure}`);
  }
}

export function addFacet(browser: viewHost, ref: string): void {
  if (browser.view) addCard(browser.view, ref);
}

export function addChart(browser: viewHost, ref: string): void {
  if (!browser.view) return;
  browser.view.charts = [...browser.view.charts, newChart(ref)];
  browser.view.tab = "rows";
}
