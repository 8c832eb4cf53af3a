// The table browser of one server: the column listing, the opened table and its view state, the `Spec`
// built from them, and the rows loaded for it. Made by the workspace, it lives until the selected
// server changes; its effects belong to the component that makes it.
import { tick, untrack } from "svelte";

import { call } from "../../lib/bridge";
import type { Column, View } from "../../lib/records";
import { askBook, nextAsk } from "../../lib/state/asks";
import { failures } from "../../lib/state/failures.svelte";
import { frame } from "../../lib/state/frame.svelte";
import { debounce } from "../../lib/toolkit/debounce";
import { columnsOf, fieldsOf, groupColumns, kindsOf, labeller, listedHeaders, type columnListing } from "./fields";
import { openTable, type report } from "./opening";
import { rowTools } from "../rowmenus/row_tools.svelte";
import { rowsLoader } from "./rows.svelte";
import { emptySession, type session } from "./session";
import { buildSpec } from "./spec";
import { statementsText } from "./statements.svelte";
import { keep, lastTable, pageStore, sessionKey, viewKey, type keyStore, type tableName } from "./storage";
import type { viewState, viewTab } from "./view";

export class tableBrowser {
  listing: columnListing | undefined = $state.raw();
  opened: tableName | undefined = $state.raw();
  // Why a fresh view of a big table is sorted by the table's sort key, with that sort: shown while it holds.
  keyedSort: { sort: string; note: string } | undefined = $state.raw();
  // Edited in place by every screen that shapes the view.
  view: viewState | undefined = $state();
  // The search box's text; it reaches the view 300 ms after the last keystroke.
  searchText = $state("");
  readonly loader: rowsLoader;
  // The row menus, copying, exporting and the saved-view tools.
  readonly tools: rowTools;
  readonly statements = new statementsText();
  // The asks of the browser's own calls that are neither rows nor counts (unwrapping JSON columns).
  readonly asks = new askBook();
  // The rows pane while it is on screen, and where it was last scrolled to.
  pane: HTMLElement | undefined;
  scrollTop = 0;

  readonly fields = $derived.by(() => this.#fields());
  readonly kinds = $derived(kindsOf(this.fields));
  readonly built = $derived.by(() => this.#build());
  // Labels for the grid's headers, whose measure keys count the measures that were sent.
  readonly label = $derived(labeller(this.fields, this.built?.spec.measures ?? []));

  #columns: Promise<columnListing>;
  #listed = false;  // whether the last column listing was answered
  #opening = 0;
  #gone = false;
  #applySearch = debounce((text: string) => {
    if (this.view) this.view.search = text;
  });

  constructor(
    readonly server: string,
    readonly store: keyStore = pageStore(),
  ) {
    this.loader = new rowsLoader({
      nextAsk,
      success: (purpose, message) => failures.reportSuccess(purpose, message),
      failure: (purpose, message) => failures.reportFailure(purpose, message),
      clear: (purpose) => failures.clear(purpose),
      querying: (running) => failures.running(this, running),
      label: (key) => this.label(key),
      listedHeaders: (spec) => listedHeaders(spec, this.fields),
      scroll: (top) => this.#scrollPane(top),
    });
    this.#columns = this.#readColumns();
    this.tools = new rowTools(this);
    if (!frame.start) {
      const last = lastTable(this.store, server);
      if (last) void this.open(last);
    }
    this.#follow();
  }

  #follow(): void {
    // The component that made the browser is gone with its workspace: no answer of its calls shows.
    $effect(() => () => this.#close());
    $effect(() => {
      const start = frame.start;
      if (start) untrack(() => void this.open(start, start.from));
    });
    // Every rebuild of the `Spec` reloads, even when it equals the last one.
    $effect(() => {
      const built = this.built;
      if (built) untrack(() => void this.loader.load(built.spec));
    });
    $effect(() => {
      const built = this.built;
      if (built && this.tab === "sql") untrack(() => void this.statements.read(built.spec));
    });
    $effect(() => {
      if (!this.view || !this.opened) return;
      const json = JSON.stringify(this.view);
      const opened = this.opened;
      untrack(() => this.#keepView(opened, json));
    });
    $effect(() => {
      void [this.loader.picked, this.loader.cursor, this.loader.rows.length, this.loader.sizes];
      untrack(() => this.keepSession());
    });
  }

  #close(): void {
    this.#gone = true;
    this.loader.close();
    this.asks.close();
  }

  #fields() {
    const { view, opened, listing } = this;
    return view && opened && listing ? fieldsOf(view, listing, opened.database, opened.table) : [];
  }

  #build() {
    const { view, opened, listing } = this;
    return view && opened && listing ? buildSpec(this.server, opened.database, opened.table, view, this.kinds) : undefined;
  }

  async #readColumns(): Promise<columnListing> {
    try {
      const listing = groupColumns(await call<Column[] | null>("Columns", this.server));
      if (this.#gone) return listing;
      failures.clear("columns");
      this.listing = listing;
      this.#listed = true;
    } catch (failure) {
      this.#listed = false;
      if (this.#gone) return new Map();
      failures.reportFailure("columns", `listing the columns of ${this.server} failed: ${failure}`);
      this.listing ??= new Map();
    }
    return this.listing;
  }

  // Opens a table, or a saved view of it, once the column listing is there.
  async open(table: tableName, from?: View): Promise<void> {
    this.#applySearch.cancel();
    const opening = ++this.#opening;
    let listing = await this.#columns;
    if (opening !== this.#opening || this.#gone) return;
    // A table made after the listing was read (a data file just opened, a console statement) is listed anew.
    if (this.#listed && columnsOf(listing, table.database, table.table).length === 0) {
      this.#columns = this.#readColumns();
      listing = await this.#columns;
      if (opening !== this.#opening || this.#gone) return;
    }
    const name = { database: table.database, table: table.table };
    const listed = frame.listings.find((one) => one.server === this.server)?.tables?.find((one) => one.database === name.database && one.name === name.table);
    const opened = openTable(this.store, this.server, name, columnsOf(listing, name.database, name.table), from, listed);
    this.loader.reset(opened.sizes, opened.restore);
    this.scrollTop = opened.restore?.scrollTop ?? 0;
    this.view = opened.view;
    this.opened = name;
    this.searchText = opened.view.search;
    frame.opened = name;
    frame.currentView = opened.current;
    opened.reports.forEach(apply);
    const note = opened.reports.find((one) => one.purpose === "sort")?.note;
    this.keyedSort = note ? { sort: JSON.stringify(opened.view.sort), note } : undefined;
  }

  get tab(): viewTab {
    return this.view?.tab === "sql" && this.features?.shape ? "sql" : "rows";
  }

  set tab(tab: viewTab) {
    if (this.view) this.view.tab = tab;
  }

  // The sort-key note while the view is still sorted that way; "" otherwise.
  get sortNote(): string {
    const keyed = this.keyedSort;
    return keyed && this.view && JSON.stringify(this.view.sort) === keyed.sort ? keyed.note : "";
  }

  get features() {
    return frame.features(this.server);
  }

  search(text: string): void {
    this.searchText = text;
    this.#applySearch(text);
  }

  // Lists the tables again and reloads as many rows as are loaded, at the same place.
  refresh(): void {
    frame.relist(this.server);
    if (!this.built) return;
    this.loader.restore = this.sessionNow();
    void this.loader.load(this.built.spec);
  }

  // A statement in the console changed data or schema: list that server's tables and this server's
  // columns again; the new kinds rebuild the `Spec`, which reloads at the same place.
  consoleChanged(consoleServer: string): void {
    if (this.built) this.loader.restore = this.sessionNow();
    frame.relist(consoleServer);
    const before = this.listing;
    this.#columns = this.#readColumns();
    // A failed re-read rebuilds nothing, so no load will take the restore.
    void this.#columns.then((listing) => {
      if (listing === before) this.loader.restore = undefined;
    });
  }

  sessionNow(): session {
    const { loader } = this;
    return { ...emptySession(), scrollTop: this.scrollTop, loaded: loader.rows.length, picked: loader.picked, cursor: loader.cursor, sizes: loader.sizes };
  }

  // Writes the session of the shown rows' table; a pending restore is still the truth, so it waits.
  keepSession(): void {
    const { spec, restore } = this.loader;
    if (!spec || restore) return;
    const key = sessionKey(this.server, { database: spec.database, table: spec.table });
    const refused = keep(this.store, key, JSON.stringify(this.sessionNow()));
    if (refused) failures.reportFailure("session", `saving the session failed: ${refused}`);
  }

  // The rows pane scrolled: keep the place, and load more when less than two pane heights remain below.
  scrolled(pane: HTMLElement): void {
    this.scrollTop = pane.scrollTop;
    this.keepSession();
    const below = pane.scrollHeight - pane.scrollTop - pane.clientHeight;
    if (below < 2 * pane.clientHeight && this.loader.canLoadMore) void this.loader.more();
  }

  #keepView(opened: tableName, json: string): void {
    const refused = keep(this.store, viewKey(this.server, opened), json);
    if (refused) failures.reportFailure("state", `keeping the view failed: ${refused}`);
  }

  #scrollPane(top: number): void {
    this.scrollTop = top;
    void tick().then(() => {
      if (this.pane) this.pane.scrollTop = top;
    });
  }
}

function apply({ purpose, message, note }: report): void {
  if (note !== undefined) failures.reportSuccess(purpose, note);
  else if (message === undefined) failures.clear(purpose);
  else failures.reportFailure(purpose, message);
}
