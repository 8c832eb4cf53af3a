// The row menus of one table browser: the server's formats, the cell or header the menu was opened
// for, and what its entries do (copying, exporting, filtering, shaping), plus the saved-view tools.
import { flushSync } from "svelte";

import { call } from "../../lib/bridge";
import { items, type Features, type Format, type Header, type Spec } from "../../lib/records";
import { nextAsk } from "../../lib/state/asks";
import { failures } from "../../lib/state/failures.svelte";
import { copyLabelled } from "../browser/clipboard";
import { columnsOf, type columnListing } from "../browser/fields";
import type { rowsLoader } from "../browser/rows.svelte";
import { sessionKey } from "../browser/storage";
import { freshView, type viewState } from "../browser/view";
import { addChart, addFacet } from "../shape/actions";
import { filterValues, groupBy, hideColumn, sortAlone } from "./menu_actions";
import type { menuContext } from "./menu_entries";
import { copiedValues, valuesOf, type cellValues } from "./menu_values";
import { viewSaver, type saverHost } from "./view_saver.svelte";

// What the row tools read of the table browser, and the two things they change: the view, which a reset
// replaces whole, and the search text.
export interface rowToolsHost extends saverHost {
  view: viewState | undefined;
  readonly listing: columnListing | undefined;
  readonly loader: rowsLoader;
  readonly built: { spec: Spec } | undefined;
  readonly features: Features | undefined;
  readonly label: (key: string) => string;
  search(text: string): void;
}

// The column of the right-clicked header or cell, and the cell's row (none for a header).
export interface menuTarget {
  column: number;
  row?: number;
}

// The ask of the latest save: saves share one purpose, so a newer one supersedes an older one still running.
let latestSave = 0;

export class rowTools {
  formats: Format[] = $state.raw([]);
  target: menuTarget | undefined = $state.raw();
  readonly saver: viewSaver;

  constructor(private readonly browser: rowToolsHost) {
    this.saver = new viewSaver(browser);
    if (this.features.export) void this.#readFormats();
  }

  get features() {
    const features = this.browser.features;
    return { export: !!features?.export, charts: !!features?.charts, shape: !!features?.shape };
  }

  async #readFormats(): Promise<void> {
    const server = this.browser.server;
    try {
      this.formats = items(await call<Format[] | null>("Formats", server));
      failures.clear("formats");
    } catch (error) {
      failures.reportFailure("formats", `listing the formats of ${server} failed: ${error}`);
    }
  }

  get header(): Header | undefined {
    return this.target ? this.browser.loader.headers[this.target.column] : undefined;
  }

  get values(): cellValues {
    const { loader } = this.browser;
    return this.target ? valuesOf(loader.rows, loader.picked, this.target.column) : { values: [], nulls: false };
  }

  get context(): menuContext {
    const { view, loader } = this.browser;
    return { key: this.header?.key ?? "", features: this.features, group: view?.group ?? [], grouped: loader.grouped, picked: loader.picked.length };
  }

  // A right click inside the grid: the menu that opens next acts on the cell or header under it.
  // The menu's entries are drawn before the menu shows, so that it opens with them.
  aim(event: MouseEvent): void {
    const element = event.target instanceof Element ? event.target : null;
    const column = element?.closest("[data-col]");
    if (!column) return;
    const row = column.closest("tr[data-row], tr[data-index]");
    const at = row?.getAttribute("data-row") ?? row?.getAttribute("data-index");
    this.target = { column: Number(column.getAttribute("data-col")), row: at === null || at === undefined ? undefined : Number(at) };
    flushSync();
  }

  act(event: Event): void {
    const action = (event as CustomEvent<{ action: string }>).detail.action;
    const key = this.header?.key;
    const view = this.browser.view;
    if (key === undefined || !view) return;
    const [verb, format] = splitAction(action);
    switch (verb) {
      case "copy-as":
        return void this.copyRows(format);
      case "export-as":
        return void this.exportRows(format);
      case "copy-values":
        return void copyLabelled(copiedValues(this.values), this.browser.label(key));
      case "copy-names":
        return void copyLabelled(this.labels().join("\t"), "the column names");
      case "show-only":
      case "hide-values":
        return filterValues(view, key, this.values, verb === "show-only");
      case "sort-ascending":
      case "sort-descending":
        return sortAlone(view, key, verb === "sort-descending");
      case "facet":
        return addFacet(this.browser, key);
      case "chart":
        return addChart(this.browser, key);
      case "group":
        return groupBy(view, key);
      case "hide-column":
        return hideColumn(view, key, this.browser.loader.grouped);
    }
  }

  labels(): string[] {
    return this.browser.loader.headers.map((header) => this.browser.label(header.key));
  }

  async copyRows(format: string): Promise<void> {
    const { loader, server } = this.browser;
    const picked = [...loader.picked].sort((a, b) => a - b);
    if (picked.length === 0) return;
    try {
      const raw = picked.map((at) => loader.raw[at]);
      const text = await call<string>("Copy", server, loader.headers, this.labels(), raw, format);
      await copyLabelled(text, `${picked.length} rows as ${format}`);
    } catch (error) {
      failures.reportFailure("copy", `copying rows as ${format} failed: ${error}`);
    }
  }

  // Writes the whole view to a file that the user picks; a cancelled dialog answers nothing. The save can
  // be stopped from the status bar while it runs; a newer save supersedes it.
  async exportRows(format: string): Promise<void> {
    const spec = this.browser.built?.spec;
    if (!spec) return;
    const ask = nextAsk();
    latestSave = ask;
    let stopped = false;
    failures.exporting = true;
    failures.stopExport = () => {
      stopped = true;
      call("Stop", "save", nextAsk()).catch(() => undefined);
    };
    try {
      const path = await call<string>("Save", spec, this.labels(), format, ask);
      if (path !== "") failures.reportSuccess("export", `exported the rows as ${format} to ${path}`);
    } catch (error) {
      if (stopped) failures.reportSuccess("export", `stopped exporting the rows as ${format}`);
      else if (ask === latestSave) failures.reportFailure("export", `exporting the rows as ${format} failed: ${error}`);
    } finally {
      if (ask === latestSave) {
        failures.exporting = false;
        failures.stopExport = undefined;
      }
    }
  }

  // The fresh default view in place of the present one; the column widths and the session go, the
  // current saved view stays.
  resetView(): void {
    const { opened, listing, loader, store, server } = this.browser;
    if (!opened) return;
    store.removeItem(sessionKey(server, opened));
    loader.sizes = {};
    this.browser.search("");
    this.browser.view = freshView(opened.table, columnsOf(listing ?? new Map(), opened.database, opened.table));
  }
}

// "copy-as:CSV" is the action and the format it carries.
function splitAction(action: string): [string, string] {
  const colon = action.indexOf(":");
  return colon < 0 ? [action, ""] : [action.slice(0, colon), action.slice(colon + 1)];
}
