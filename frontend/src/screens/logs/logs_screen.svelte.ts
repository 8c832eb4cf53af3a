// The logs screen of one server: the stored view, the loaded records and facet counts, the attribute
// keys, the live tail, paging toward older records, and the reports of each call.
import { tick } from "svelte";

import { call } from "../../lib/bridge";
import { items, type Column, type LogsCount, type LogsRecord, type LogsResult } from "../../lib/records";
import { nextAsk } from "../../lib/state/asks";
import { failures } from "../../lib/state/failures.svelte";
import { logsFilter } from "./filter";
import { addDimension, clearDimension, logsKey, pickValue, readLogsView, removeDimension, type logsView } from "./logs_view";
import { mergeLive, newestInserted, sortRecords } from "./record_list";
import { keyTs, recordKey } from "./record_text";
import type { keyStore } from "../browser/storage";
import type { pickState } from "../facets/facet_card";

const applyMark = "logs-answer";
const applyMeasure = "logs answer applied";

export type stateWord = "loading" | "failed" | "held" | "live" | "paused";

export class logsScreen {
  view: logsView = $state() as logsView;
  records: LogsRecord[] = $state.raw([]);
  facets: Record<string, LogsCount[]> = $state.raw({});
  keys: Column[] = $state.raw([]);
  error = $state("");
  loading = $state(false);
  paging = $state(false);
  readingKeys = $state(false);
  querying = false;
  held = $state(false);
  // A pointer press under way on the records stops the tail, so a row does not move under the press.
  pressing = false;
  // Why the stored view was set aside; reported once the screen shows.
  readonly storedError: string | undefined;

  newest = "";
  #latestQuery = 0;
  #latestKeys = 0;
  #pagingArmed = true;
  // Set by the component: brings the records pane back to its top.
  scrollTop: () => void = () => {};

  readonly #storage: keyStore | undefined;

  constructor(readonly server: string, storage: keyStore | undefined = globalThis.localStorage) {
    this.#storage = storage;
    const read = readLogsView(storage?.getItem(logsKey) ?? null);
    this.view = read.view;
    this.storedError = read.error;
  }

  readonly sorted = $derived(sortRecords(this.records, this.view.sort, this.view.descending));

  readonly stateWord: stateWord = $derived.by(() => {
    if (this.loading || this.paging || this.readingKeys) return "loading";
    if (this.error) return "failed";
    if (this.view.live) return this.held ? "held" : "live";
    return "paused";
  });

  readonly selectedRecord = $derived.by(() => {
    const key = this.view.selected;
    if (key === null) return undefined;
    const ts = keyTs(key);
    return this.records.find((record) => record.ts === ts && recordKey(record) === key);
  });

  reportStoredError(): void {
    if (this.storedError) failures.reportFailure("logs-view", `saved logs view unreadable, started fresh: ${this.storedError}`);
  }

  // Writes the whole view back; `text` is its JSON.
  store(text: string): void {
    try {
      this.#storage?.setItem(logsKey, text);
    } catch (failure) {
      failures.reportFailure("logs-state", `keeping the logs view failed: ${failure}`);
    }
  }

  reload(): Promise<void> {
    this.loading = true;
    this.scrollTop();
    return this.query("");
  }

  // A reload with `after` empty, a live tick with the newest insertion time seen.
  async query(after: string): Promise<void> {
    const ask = nextAsk();
    this.#latestQuery = ask;
    this.querying = true;
    const started = performance.now();
    let applied = false;
    try {
      const result = await call<LogsResult>("LogsQuery", this.server, logsFilter(this.view, { after }), ask);
      if (ask !== this.#latestQuery) return;
      this.apply(result, after !== "", Math.round(performance.now() - started));
      applied = true;
    } catch (failure) {
      if (ask !== this.#latestQuery) return;
      // A failure that goes on tick after tick is reported once; the records shown stay.
      const text = `query failed: ${failure}`;
      if (text !== this.error) failures.reportFailure("logs", text);
      this.error = text;
    }
    this.querying = false;
    this.loading = false;
    if (applied) await this.measured();
  }

  private apply(result: LogsResult, live: boolean, ms: number): void {
    const answered = items(result.records);
    performance.clearMarks(applyMark);
    performance.mark(applyMark);
    this.records = live ? mergeLive(this.records, answered) : answered;
    this.newest = newestInserted(this.newest, answered);
    this.#pagingArmed = true;
    const facets: Record<string, LogsCount[]> = {};
    for (const [dimension, counts] of Object.entries(result.facets ?? {})) facets[dimension] = items(counts);
    this.facets = facets;
    this.error = "";
    failures.reportSuccess("logs", live ? `${answered.length} new records in ${ms}ms` : `${answered.length} records in ${ms}ms`);
  }

  // The cost of an answer, merge and drawing included, shows as one user-timing measure (the last only).
  private async measured(): Promise<void> {
    await tick();
    performance.clearMeasures(applyMeasure);
    performance.measure(applyMeasure, applyMark);
  }

  // One live tick, when the tail runs and nothing stands in its way.
  tick(): void {
    if (!this.view.live || this.held || this.pressing || this.querying) return;
    void this.query(this.newest);
  }

  // Called as the records pane scrolls: held away from the top, paging when near the end.
  scrolled(top: number, height: number, total: number): void {
    this.held = top > 1;
    if (total - (top + height) < 2 * height) void this.loadOlder();
  }

  async loadOlder(): Promise<void> {
    const last = this.records.at(-1);
    if (!this.#pagingArmed || this.paging || !last) return;
    const since = this.#latestQuery;
    this.paging = true;
    try {
      const older = items(await call<LogsRecord[] | null>("LogsRecords", this.server, logsFilter(this.view, { before: last.ts }), nextAsk()));
      if (since !== this.#latestQuery) return;
      this.records = [...this.records, ...older];
      if (older.length === 0) this.#pagingArmed = false;
      failures.reportSuccess("logs-older", `${this.records.length} records loaded`);
    } catch (failure) {
      if (since === this.#latestQuery) failures.reportFailure("logs-older", `loading older records failed: ${failure}`);
    } finally {
      this.paging = false;
    }
  }

  async listKeys(): Promise<void> {
    const ask = nextAsk();
    this.#latestKeys = ask;
    this.readingKeys = true;
    try {
      const keys = items(await call<Column[] | null>("Paths", this.server, "logs", "streams", "attrs", ask));
      if (ask !== this.#latestKeys) return;
      this.keys = keys;
      failures.clear("logs-keys");
    } catch (failure) {
      if (ask !== this.#latestKeys) return;
      failures.reportFailure("logs-keys", `listing attrs keys failed: ${failure}`);
    }
    this.readingKeys = false;
  }

  pick(dimension: string, value: string, state: pickState): void {
    pickValue(this.view, dimension, value, state);
    void this.reload();
  }

  clear(dimension: string): void {
    clearDimension(this.view, dimension);
    void this.reload();
  }

  add(dimension: string): void {
    if (addDimension(this.view, dimension)) void this.reload();
  }

  remove(dimension: string): void {
    removeDimension(this.view, dimension);
    void this.reload();
  }

  setWindow(period: string): void {
    if (this.view.period === period) return;
    this.view.period = period;
    void this.reload();
  }

  // A rate turns a paused tail on (and reloads); "paused" (no rate) turns it off.
  setRate(ms: number | null): void {
    if (ms === null) {
      this.view.live = false;
      return;
    }
    this.view.refreshMs = ms;
    if (!this.view.live) {
      this.view.live = true;
      void this.reload();
    }
  }

  // The attribute keys offered as cards: `scope` and each attrs path, less the cards already shown.
  candidates(): string[] {
    const cards = new Set(["stream", "level", ...this.view.added]);
    const all = ["scope", ...this.keys.map((column) => column.name)];
    return [...new Set(all)].filter((dimension) => !cards.has(dimension));
  }
}
