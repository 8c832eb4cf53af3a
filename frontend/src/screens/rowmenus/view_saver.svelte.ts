// Saving the view state as a shared saved view: save over the current one, save a copy, rename it.
// Every save goes through one `SaveView` call; the saved list, the current view and the table's
// current-view key follow its success.
import { call } from "../../lib/bridge";
import type { View } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";
import { frame } from "../../lib/state/frame.svelte";
import { currentKey, keep, type keyStore, type tableName } from "../browser/storage";
import type { viewState } from "../browser/view";
import { canSave, currentOf, overwritten, renamed, savedCopy, saveStateOf, unsavable, withSaved, type saveState } from "./saved_views";

// What the saver reads of the table browser.
export interface saverHost {
  readonly server: string;
  readonly opened: tableName | undefined;
  readonly view: viewState | undefined;
  readonly store: keyStore;
}

export class viewSaver {
  saving = $state(false);
  // Counts the copies saved, so that the name field takes the focus after each.
  copies = $state(0);

  constructor(
    private readonly host: saverHost,
    private readonly newId: () => string = () => crypto.randomUUID(),
  ) {}

  get current(): View | undefined {
    return currentOf(frame.views, frame.currentView);
  }

  get json(): string {
    return this.host.view ? JSON.stringify(this.host.view) : "";
  }

  get state(): saveState {
    return saveStateOf(failures.failures.views, this.saving, this.current, this.json, unsavable(frame.config));
  }

  get canSave(): boolean {
    return canSave(this.current, this.json);
  }

  // Saves over the current view, or as a new one when none is current.
  async save(): Promise<void> {
    const current = this.current;
    if (!current) return this.saveAs();
    await this.#store(overwritten(current, this.json));
  }

  async saveAs(): Promise<void> {
    const { opened, server } = this.host;
    if (!opened || !this.host.view) return;
    const refused = await this.#store(savedCopy(this.current, server, opened, this.json, this.newId()));
    if (refused === undefined) this.copies++;
  }

  // Renames the current view; the promise fails with the message, for the name field to show.
  async rename(name: string): Promise<void> {
    const current = this.current;
    if (!current) return;
    const refused = await this.#store(renamed(current, name));
    if (refused !== undefined) throw refused;
  }

  // Answers the failure message, or undefined when the view was stored.
  async #store(record: View): Promise<string | undefined> {
    this.saving = true;
    try {
      await call("SaveView", record);
      this.#saved(record);
      return undefined;
    } catch (error) {
      const message = `saving view ${record.name} failed: ${error}`;
      failures.reportFailure("views", message);
      return message;
    } finally {
      this.saving = false;
    }
  }

  #saved(record: View): void {
    frame.views = withSaved(frame.views, record);
    const table = { database: record.database, table: record.table };
    const shown = this.host.opened;
    if (shown && shown.database === table.database && shown.table === table.table) frame.currentView = record.id;
    const refused = keep(this.host.store, currentKey(record.server, table), record.id);
    if (refused) failures.reportFailure("views", `keeping the current view failed: ${refused}`);
    else failures.reportSuccess("views", `saved view ${record.name}`);
  }
}
