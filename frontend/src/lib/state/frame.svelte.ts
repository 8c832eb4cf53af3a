import { call } from "../bridge";
import { items, type Config, type Table, type View } from "../records";
import { lastTable, tableKey } from "../../screens/browser/storage";
import { fileServer, pathsOfUriList } from "./data_files";
import { failures } from "./failures.svelte";
import { layout } from "./layout.svelte";
import { rebuildListings, type listing } from "./listings";
import { featuresOf, keptSelection, serverNames } from "./workspace_choice";

export const serverKey = "tallowmere.server";

// What the workspace is asked to open next; `from` is the saved view being opened, if any.
export interface startRequest {
  database: string;
  table: string;
  from?: View;
}

// The frame's page-wide state: the configuration and the listings every screen reads, the selection,
// the saved views, and the operations that screens and the schema panel act through.
class frameState {
  version = $state("");
  config: Config | undefined = $state.raw();
  selected = $state("");
  listings: listing[] = $state.raw([]);
  start: startRequest | undefined = $state.raw();
  opened: { database: string; table: string } | undefined = $state.raw();
  currentView = $state("");
  views: View[] = $state.raw([]);
  now = $state(Date.now());

  // Set by the console while it is shown: inserts a text at its cursor.
  consoleInsert: ((text: string) => void) | undefined = $state.raw();

  private clock: ReturnType<typeof setInterval> | undefined;
  private followsFocus = false;
  private configsApplied = 0;

  // The start-up calls, made together; the clock ticks every second for the "updated" text. The
  // configuration is asked again whenever the window comes back to the front: another window, the call mode
  // or a hand may have changed the file meanwhile.
  boot(): void {
    this.selected = localStorage.getItem(serverKey) ?? "";
    layout.load();
    this.clock ??= setInterval(() => (this.now = Date.now()), 1000);
    void this.loadVersion();
    void this.loadConfig();
    void this.loadViews();
    void this.loadOpened();
    if (!this.followsFocus) {
      window.addEventListener("focus", () => void this.loadConfig());
      this.takeDroppedFiles();
    }
    this.followsFocus = true;
  }

  // The table of the files named on the command line is shown first.
  private async loadOpened(): Promise<void> {
    try {
      const [server, database, table] = items(await call<string[] | null>("Opened"));
      if (server && database && table) this.openStart(server, { database, table });
    } catch {
      // Nothing was opened.
    }
  }

  // Files dropped onto the window become tables of the selected local server (or the first one).
  private takeDroppedFiles(): void {
    const carriesFiles = (event: DragEvent) =>
      event.dataTransfer?.types.includes("Files") || event.dataTransfer?.types.includes("text/uri-list");
    window.addEventListener("dragover", (event) => {
      if (carriesFiles(event)) event.preventDefault();
    });
    window.addEventListener("drop", (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      const paths = pathsOfUriList(event.dataTransfer?.getData("text/uri-list") ?? "");
      const server = fileServer(this.config, this.selected);
      if (!server) failures.reportFailure("files", "opening files needs a local server; add one under servers");
      else if (paths.length === 0) failures.reportFailure("files", "the dropped items name no local files");
      else void this.openFiles(server, paths);
    });
  }

  // Opens data files as tables of a local server (the file chooser's when no paths are given) and shows the
  // first of them.
  async openFiles(server: string, paths?: string[]): Promise<void> {
    try {
      const names = items(await (paths ? call<string[] | null>("OpenFiles", server, paths) : call<string[] | null>("PickFiles", server)));
      if (names.length === 0) return;
      failures.reportSuccess("files", `opened ${names.join(", ")} on ${server}`);
      void this.listTables(server);
      this.openStart(server, { database: "files", table: names[0] });
    } catch (error) {
      failures.reportFailure("files", `opening files failed: ${error}`);
    }
  }

  // Drops the table of an opened file; the file stays where it is.
  async closeFile(server: string, table: string): Promise<void> {
    try {
      await call("CloseFile", server, table);
      failures.reportSuccess("files", `closed ${table} on ${server}`);
      // The table is gone: the workspace no longer shows it, and the next start does not reopen it.
      if (this.selected === server && this.opened?.database === "files" && this.opened.table === table) this.opened = undefined;
      const last = lastTable(localStorage, server);
      if (last?.database === "files" && last.table === table) localStorage.removeItem(tableKey(server));
      void this.listTables(server);
    } catch (error) {
      failures.reportFailure("files", `closing ${table} failed: ${error}`);
    }
  }

  private async loadVersion(): Promise<void> {
    try {
      this.version = await call<string>("Version");
    } catch {
      this.version = "";
    }
  }

  private async loadConfig(): Promise<void> {
    const applied = this.configsApplied;
    try {
      const config = await call<Config>("Config");
      failures.clear("config");
      // A change answered meanwhile (the user's own, from the schema panel) is newer than this answer.
      if (applied !== this.configsApplied) return;
      // The same answer again redraws nothing and lists no tables again.
      if (JSON.stringify(config) !== JSON.stringify(this.config)) this.applyConfig(config);
    } catch (error) {
      failures.reportFailure("config", `reading the config failed: ${error}`);
    }
  }

  async loadViews(): Promise<void> {
    try {
      this.views = items(await call<View[] | null>("Views"));
      failures.clear("views");
    } catch (error) {
      failures.reportFailure("views", `reading the saved views failed: ${error}`);
    }
  }

  // Takes a configuration answered by the backend: listings, table lists, selection and saved views follow it.
  applyConfig(config: Config): void {
    this.configsApplied++;
    const previous = this.config;
    this.config = config;
    if (previous && previous.views.server !== config.views.server) void this.loadViews();
    const names = serverNames(config);
    this.listings = rebuildListings(this.listings, names);
    for (const name of names) void this.listTables(name);
    const kept = keptSelection(this.selected, names);
    if (kept !== this.selected) this.select(kept);
  }

  async listTables(server: string): Promise<void> {
    try {
      const tables = items(await call<Table[] | null>("Tables", server));
      this.updateListing(server, { tables, failure: "" });
    } catch (error) {
      this.updateListing(server, { failure: `listing the tables failed: ${error}` });
    }
  }

  private updateListing(server: string, change: Partial<listing>): void {
    if (!this.listings.some((entry) => entry.server === server)) return;
    this.listings = this.listings.map((entry) => (entry.server === server ? { ...entry, ...change } : entry));
  }

  listing(server: string): listing | undefined {
    return this.listings.find((entry) => entry.server === server);
  }

  features(server: string) {
    return featuresOf(this.config, server);
  }

  select(server: string): void {
    this.start = undefined;
    this.opened = undefined;
    this.currentView = "";
    this.selected = server;
    localStorage.setItem(serverKey, server);
  }

  openTable(server: string, table: Table): void {
    this.openStart(server, { database: table.database, table: table.name });
  }

  openView(view: View): void {
    this.openStart(view.server, { database: view.database, table: view.table, from: view });
  }

  private openStart(server: string, request: startRequest): void {
    layout.mode = "browse";
    if (server !== this.selected) this.select(server);
    this.start = request;
  }

  relist(server: string): void {
    void this.listTables(server);
  }

  insertIntoConsole(text: string): void {
    this.consoleInsert?.(text);
  }

  openConsole(server: string, database: string): void {
    layout.console = { server, database };
    layout.mode = "query";
  }

  openLogs(server: string): void {
    layout.logs = server;
    layout.mode = "logs";
  }

  async removeView(view: View): Promise<void> {
    try {
      await call("RemoveView", view);
      this.views = this.views.filter((kept) => kept.id !== view.id);
      if (this.currentView === view.id) this.currentView = "";
      failures.reportSuccess("views", `removed view ${view.name}`);
    } catch (error) {
      failures.reportFailure("views", `removing view ${view.name} failed: ${error}`);
    }
  }
}

export const frame = new frameState();
