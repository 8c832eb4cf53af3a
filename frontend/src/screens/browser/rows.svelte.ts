// The rows of the view and their count: loading them under one ask, loading more as the user scrolls,
// and dropping every answer that a newer load has made stale.
import { call } from "../../lib/bridge";
import { exactly, refinable } from "../../lib/exactness";
import { noteAnswer } from "../../lib/timing";
import { columnWidth, cellText } from "./cells";
import { restoredPlace, restoreLimit, type columnSize, type session } from "./session";
import { pageRows } from "./spec";
import { items, type cell, type Header, type Page, type Spec, type Total } from "../../lib/records";

// Where the loader reports its outcomes: the page's failure registry, its ask counter and its
// running indicator.
export interface loaderHost {
  nextAsk(): number;
  success(purpose: string, message: string): void;
  failure(purpose: string, message: string): void;
  clear(purpose: string): void;
  querying(running: boolean): void;
  // Labels a header's key, for cell display and column widths.
  label(key: string): string;
  // The headers the column listing gives the view's shown columns, for a grid whose first load failed: its
  // header row, with the filter boxes, is then still there to mend a filter in.
  listedHeaders(spec: Spec): Header[];
  // Scrolls the rows pane once the rows of a load are drawn: to the top, or back to a restored place.
  scroll(top: number): void;
}

// What the status and the rows head say of rows read from part of the table.
export const cutNote = "from part of the table: the server's read limit stopped the reading";

export class rowsLoader {
  headers: Header[] = $state.raw([]);
  rows: cell[][] = $state.raw([]);
  raw: string[] = $state.raw([]);
  // Rows or groups the view has; undefined until the count answers or when it failed.
  count: number | undefined = $state();
  // The count's answer as it came: a first one from a spread of a big table's rows says so.
  counted: Total | undefined = $state.raw();
  countFailure = $state("");
  // The shown rows come from part of the table: the server's read limit stopped its reading.
  cut = $state(false);
  error = $state("");
  exhausted = $state(false);
  picked: number[] = $state.raw([]);
  cursor: number | null = $state(null);
  sizes: Record<string, columnSize> = $state.raw({});
  // The session to bring back with the next load: as many rows, the picks, the cursor, the scroll.
  restore: session | undefined = $state.raw();
  // The `Spec` the shown rows answer.
  spec: Spec | undefined = $state.raw();

  #ask = 0;
  // The ask of the load whose first page is shown: more rows continue only that load.
  #shown = 0;
  #loadingMore = false;
  #closed = false;

  constructor(private readonly host: loaderHost) {}

  get grouped(): boolean {
    return items(this.spec?.group).length > 0;
  }

  // "rows", or "groups" in a grouped view.
  get noun(): string {
    return this.grouped ? "groups" : "rows";
  }

  // Forgets the rows of another table at once rather than showing them under the new one's head; with
  // no `Spec` until the next load, nothing is kept as the new table's session before its rows are there.
  reset(sizes: Record<string, columnSize>, restore: session | undefined): void {
    this.spec = undefined;
    this.headers = [];
    this.rows = [];
    this.raw = [];
    this.count = undefined;
    this.counted = undefined;
    this.countFailure = "";
    this.cut = false;
    this.error = "";
    this.picked = [];
    this.cursor = null;
    this.sizes = sizes;
    this.restore = restore;
  }

  // The screen is gone: every answer still to come is dropped, and its running query no longer shows.
  close(): void {
    this.#closed = true;
    this.host.querying(false);
  }

  // Whether an answer of `ask` is shown: it answers the latest load of a screen that is still there.
  #counts(ask: number): boolean {
    return !this.#closed && ask === this.#ask;
  }

  // Loads the first rows of `spec` and its count under one fresh ask.
  load(spec: Spec): Promise<void> {
    const ask = this.host.nextAsk();
    this.#ask = ask;
    this.spec = spec;
    this.exhausted = false;
    this.count = undefined;
    this.counted = undefined;
    this.countFailure = "";
    this.host.querying(true);
    if (!this.restore) this.host.scroll(0);
    const restore = this.restore;
    const limit = restore ? restoreLimit(restore) : pageRows;
    return Promise.all([this.#count(spec, ask), this.#rows({ ...spec, limit }, ask, restore)]).then(() => {});
  }

  // Counts under the load's ask; a first, approximate count is shown and the exact one asked for under a
  // fresh ask of the count, still dropped once a newer load is there.
  async #count(spec: Spec, ask: number, countAsk = ask): Promise<void> {
    try {
      const total = await call<Total>("Count", spec, countAsk);
      if (!this.#counts(ask)) return;
      this.count = total.rows;
      this.counted = total;
      this.host.clear("count");
      if (refinable(total, spec)) await this.#count(exactly(spec), ask, this.host.nextAsk());
    } catch (failure) {
      if (!this.#counts(ask)) return;
      this.countFailure = `count failed: ${failure}`;
      this.host.failure("count", this.countFailure);
    }
  }

  async #rows(spec: Spec, ask: number, restore: session | undefined): Promise<void> {
    const started = performance.now();
    try {
      const page = await call<Page>("Rows", spec, ask);
      if (!this.#counts(ask)) return;
      noteAnswer("rows answer", started);
      this.#show(page, spec.limit, restore);
      this.#shown = ask;
      const took = Math.round(performance.now() - started);
      const part = this.cut ? `, ${cutNote}` : "";
      this.host.success("rows", `${this.rows.length} ${this.noun} in ${took}ms${part}`);
      if (restore) this.host.scroll(restore.scrollTop);
    } catch (failure) {
      if (!this.#counts(ask)) return;
      this.rows = [];
      this.raw = [];
      this.picked = [];
      this.cursor = null;
      this.error = `query failed: ${failure}`;
      if (this.headers.length === 0) {
        this.headers = this.host.listedHeaders(spec);
        this.#measure();
      }
      this.host.failure("rows", this.error);
    }
    this.host.querying(false);
  }

  #show(page: Page, limit: number, restore: session | undefined): void {
    this.restore = undefined;
    this.headers = items(page.headers);
    this.rows = items(page.rows);
    this.raw = items(page.raw);
    this.cut = page.cut === true;
    this.#measure();
    this.exhausted = this.rows.length < limit;
    const place = restoredPlace(restore, this.rows.length);
    this.picked = place.picked;
    this.cursor = place.cursor;
    this.error = "";
  }

  // Gives every header without a width one from the rows loaded now.
  #measure(): void {
    const missing = this.headers.map((header, at) => [header, at] as const).filter(([header]) => !this.sizes[header.key]);
    if (missing.length === 0) return;
    const sizes = { ...this.sizes };
    for (const [header, at] of missing) {
      const label = this.host.label(header.key);
      const texts = this.rows.map((row) => cellText(row[at] ?? null, header.kind, label));
      sizes[header.key] = columnWidth(label, texts);
    }
    this.sizes = sizes;
  }

  // Whether scrolling near the end should load more now. Until the latest load's first page answers, the
  // rows shown belong to an older `Spec`: their count is no offset into the new one.
  get canLoadMore(): boolean {
    const current = this.#shown === this.#ask;
    return current && !this.#loadingMore && !this.exhausted && this.spec !== undefined && this.rows.length > 0;
  }

  // Loads the next page after the loaded rows; it counts only while the load it continues is the latest.
  async more(): Promise<void> {
    if (!this.canLoadMore || !this.spec) return;
    this.#loadingMore = true;
    const ask = this.#ask;
    const started = performance.now();
    try {
      const page = await call<Page>("Rows", { ...this.spec, limit: pageRows, offset: this.rows.length }, this.host.nextAsk());
      if (!this.#counts(ask)) return;
      noteAnswer("more rows answer", started);
      const rows = items(page.rows);
      this.rows = [...this.rows, ...rows];
      this.raw = [...this.raw, ...items(page.raw)];
      this.cut ||= page.cut === true;
      this.exhausted = rows.length < pageRows;
      this.host.success("more", `${this.rows.length} ${this.noun} loaded`);
    } catch (failure) {
      if (this.#counts(ask)) this.host.failure("more", `loading more rows failed: ${failure}`);
    } finally {
      this.#loadingMore = false;
    }
  }
}
