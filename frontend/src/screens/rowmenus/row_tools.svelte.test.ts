// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Tests resolve "svelte" to its server build; the state classes need the browser build's runtime.
vi.mock("svelte", () => import("../../../node_modules/svelte/src/index-client.js"));

import { useBridge } from "../../lib/bridge";
import type { Config, Header, Page, View } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";
import { frame } from "../../lib/state/frame.svelte";
import { fakeWindow, settle } from "../browser/fake_window";
import { memoryStore } from "../browser/storage";
import { tableBrowser } from "../browser/table_browser.svelte";
import { events } from "../browser/test_fixtures";

function configWith(exporting: boolean): Config {
  return {
    views: { server: "local", password: "" },
    servers: {
      local: {
        driver: "clickhouse",
        url: "http://127.0.0.1:1",
        user: "default",
        password: "",
        features: { shape: true, charts: true, console: true, export: exporting, paths: true, logs: true, ops: [] },
      },
    },
  };
}

const headers: Header[] = [
  { key: "events.country", name: "country", type: "Nullable(String)", kind: "category" },
  { key: "events.user_id", name: "user_id", type: "UInt32", kind: "number" },
];
const rows = [["de", "1"], [null, "2"], ["fr", "3"], ["de", "4"]];
const page: Page = { headers, rows, raw: rows.map((row) => JSON.stringify(row)) };

let window: ReturnType<typeof fakeWindow>;
let store: ReturnType<typeof memoryStore>;
let stop: (() => void) | undefined;

beforeEach(() => {
  window = fakeWindow();
  store = memoryStore();
  frame.config = configWith(true);
  frame.start = undefined;
  frame.opened = undefined;
  frame.views = [];
  frame.currentView = "";
  failures.failures = {};
  failures.status = undefined;
  failures.alert = undefined;
  failures.exporting = false;
  failures.stopExport = undefined;
});
afterEach(() => {
  stop?.();
  stop = undefined;
  useBridge(undefined);
});

// A browser on demo.events with the page above loaded, as the workspace makes it.
async function openedBrowser(): Promise<tableBrowser> {
  frame.start = { database: "demo", table: "events" };
  let made!: tableBrowser;
  stop = $effect.root(() => {
    made = new tableBrowser("local", store);
  });
  window.take("Formats").resolve([{ name: "CSVWithNames", aliases: [], text: true }]);
  window.take("Columns").resolve(events);
  await settle();
  window.take("Count").resolve({ rows: 4 });
  window.take("Rows").resolve(page);
  await settle();
  return made;
}

function choose(browser: tableBrowser, action: string, column = 0): void {
  browser.tools.target = { column, row: 0 };
  browser.tools.act(new CustomEvent("menu", { detail: { action } }));
}

const saveWord = (browser: tableBrowser) => browser.tools.saver.state.word;

describe("the saved-view tools", () => {
  it("save with no current view saves a new view named after the table, and the save state follows it", async () => {
    const browser = await openedBrowser();
    const saver = browser.tools.saver;
    expect([saveWord(browser), saver.canSave]).toEqual(["unsaved", true]);

    void saver.save();
    expect(saveWord(browser)).toBe("saving");
    const first = window.take("SaveView");
    const original = first.args[0] as View;
    expect(original).toMatchObject({ server: "local", database: "demo", table: "events", name: "events", view: JSON.stringify(browser.view) });
    first.resolve(null);
    await settle();
    expect(frame.currentView).toBe(original.id);
    expect(store.getItem("tallowmere.current.local.demo.events")).toBe(original.id);
    expect(failures.status?.message).toBe("saved view events");
    expect([saveWord(browser), saver.canSave]).toEqual(["saved", false]);

    browser.view!.filters["events.country"] = "=de";
    await settle();
    expect([saveWord(browser), saver.canSave]).toEqual(["changed", true]);

    void saver.saveAs();
    const copy = window.take("SaveView").args[0] as View;
    expect(copy.name).toBe("events copy");
    expect(copy.id).not.toBe(original.id);
    window.calls.length = 0;
    await settle();
    // The copy was not answered yet: nothing changed in the list.
    expect(frame.views.map((view) => view.id)).toEqual([original.id]);
  });

  it("follows every step of save, save as, save again and rename", async () => {
    const browser = await openedBrowser();
    const saver = browser.tools.saver;
    const answer = async () => {
      const call = window.take("SaveView");
      call.resolve(null);
      await settle();
      return call.args[0] as View;
    };
    void saver.saveAs();
    const original = await answer();
    browser.view!.search = "berlin";
    void saver.saveAs();
    const copy = await answer();
    expect(frame.currentView).toBe(copy.id);
    expect(saver.copies).toBe(2);

    browser.view!.filters["events.country"] = "=fr";
    expect(saveWord(browser)).toBe("changed");
    void saver.save();
    const saved = await answer();
    expect(saved.id).toBe(copy.id);
    expect(saved.name).toBe("events copy");
    expect(JSON.parse(saved.view).filters).toEqual({ "events.country": "=fr" });
    expect(frame.views.find((view) => view.id === original.id)?.view).toBe(original.view);

    // Renaming stores the record as it was saved, under the trimmed name, even while the view has changed.
    browser.view!.search = "paris";
    void saver.rename("  a renamed view ");
    const renamedView = await answer();
    expect(renamedView).toEqual({ ...saved, name: "a renamed view" });
    expect(frame.views.map((view) => view.name)).toEqual(["a renamed view", "events"]);
    expect(saveWord(browser)).toBe("changed");
  });

  it("a refused save keeps the view unsaved, says why on the alert line and in the tip, and the name field gets the text", async () => {
    const browser = await openedBrowser();
    const saver = browser.tools.saver;
    void saver.save();
    window.take("SaveView").reject("code: 60, table tallowmere.views does not exist");
    await settle();
    const message = "saving view events failed: code: 60, table tallowmere.views does not exist";
    expect(saver.current).toBeUndefined();
    expect(frame.views).toEqual([]);
    expect(store.getItem("tallowmere.current.local.demo.events")).toBe("");
    expect(failures.alert?.message).toBe(message);
    expect(saver.state).toEqual({ word: "not saved", look: "danger", tip: message });
    expect(saver.saving).toBe(false);

    // A later success clears the failure; a refused rename rejects with the message for its field.
    void saver.save();
    window.take("SaveView").resolve(null);
    await settle();
    expect(saveWord(browser)).toBe("saved");
    const renaming = saver.rename("other");
    window.take("SaveView").reject("no server keeps the saved views; pick one under servers");
    await expect(renaming).rejects.toBe("saving view other failed: no server keeps the saved views; pick one under servers");
    expect(saver.current?.name).toBe("events");
  });

  it("with no server keeping the saved views, the save state says so without a failure, until one keeps them", async () => {
    frame.config = { ...configWith(true), views: { server: "", password: "" } };
    const browser = await openedBrowser();
    const why = "no server keeps the saved views; pick one under servers";
    expect([browser.tools.saver.state, failures.alert]).toEqual([{ word: "not saved", look: "plain", tip: why }, undefined]);
    frame.config = configWith(true);
    expect(browser.tools.saver.state).toEqual({ word: "unsaved", look: "plain" });
  });

  it("reset view brings the fresh default back, drops the widths and the session, and keeps the current view", async () => {
    const browser = await openedBrowser();
    void browser.tools.saver.save();
    window.take("SaveView").resolve(null);
    await settle();
    const current = frame.currentView;
    browser.view!.columns = ["events.country"];
    browser.view!.filters["events.country"] = "=de";
    expect(Object.keys(browser.loader.sizes).length).toBeGreaterThan(0);
    browser.tools.resetView();
    expect(browser.view!.columns).toEqual(events.map((column) => `events.${column.name}`));
    expect(browser.view!.filters).toEqual({});
    expect(browser.loader.sizes).toEqual({});
    expect(store.getItem("tallowmere.session.local.demo.events")).toBeNull();
    expect(frame.currentView).toBe(current);
    expect(saveWord(browser)).toBe("changed");
  });
});

describe("the menu entries", () => {
  it("show only and hide write the column filter; sort, group and hide column shape the view", async () => {
    const browser = await openedBrowser();
    const view = browser.view!;
    browser.loader.picked = [0, 2, 3];
    choose(browser, "show-only");
    expect(view.filters["events.country"]).toBe("=de, fr");
    browser.loader.picked = [1];
    choose(browser, "hide-values");
    expect(view.filters["events.country"]).toBe("NOT NULL");
    choose(browser, "sort-ascending", 1);
    expect(view.sort).toEqual([{ key: "events.user_id", descending: false }]);
    choose(browser, "group");
    choose(browser, "group");
    expect(view.group).toEqual(["events.country"]);
    choose(browser, "hide-column", 1);
    expect(view.columns).not.toContain("events.user_id");
    choose(browser, "facet", 1);
    expect(view.facets).toContain("events.user_id");
  });

  it("copies the values, the column names, and picked rows in a format, in row order", async () => {
    const browser = await openedBrowser();
    browser.loader.picked = [3, 1];
    choose(browser, "copy-values");
    await settle();
    expect(window.clipboard.at(-1)).toBe("de\nNULL");
    expect(failures.status?.message).toBe("copied country");
    choose(browser, "copy-names");
    await settle();
    expect(window.clipboard.at(-1)).toBe("country\tuser_id");

    choose(browser, "copy-as:CSVWithNames");
    const copy = window.take("Copy");
    expect(copy.args).toEqual(["local", headers, ["country", "user_id"], [page.raw![1], page.raw![3]], "CSVWithNames"]);
    copy.resolve('"country","user_id"\n\\N,2\n"de",4\n');
    await settle();
    expect(window.clipboard.at(-1)).toBe('"country","user_id"\n\\N,2\n"de",4\n');
    expect(failures.status?.message).toBe("copied 2 rows as CSVWithNames");
  });

  it("reports every copy that fails: the server's refusal and the clipboard's", async () => {
    const browser = await openedBrowser();
    browser.loader.picked = [0];
    choose(browser, "copy-as:Parquet");
    window.take("Copy").reject("code: 73, unknown format Parquet");
    await settle();
    expect(failures.alert?.message).toBe("copying rows as Parquet failed: code: 73, unknown format Parquet");

    window.shell.refuses = true;
    choose(browser, "copy-as:CSV");
    window.take("Copy").resolve("de,1\n");
    await settle();
    expect(failures.alert?.message).toBe("copying 1 rows as CSV failed: the clipboard refused the text");
    choose(browser, "copy-values");
    await settle();
    expect(failures.alert?.message).toBe("copying country failed: the clipboard refused the text");
    choose(browser, "copy-names");
    await settle();
    expect(failures.alert?.message).toBe("copying the column names failed: the clipboard refused the text");
    expect(failures.has("copy")).toBe(true);
  });
});

describe("exporting", () => {
  it("sends the Spec and the labels, shows exporting while the save runs, and reports the file", async () => {
    const browser = await openedBrowser();
    choose(browser, "export-as:Parquet");
    expect(failures.exporting).toBe(true);
    const save = window.take("Save");
    expect(save.args.slice(0, 3)).toEqual([browser.built!.spec, ["country", "user_id"], "Parquet"]);
    expect(save.args[3]).toEqual(expect.any(Number));
    save.resolve("/home/me/events.parquet");
    await settle();
    expect(failures.exporting).toBe(false);
    expect(failures.status?.message).toBe("exported the rows as Parquet to /home/me/events.parquet");
  });

  it("a cancelled dialog leaves the status line as it was; a failure goes to the alert line", async () => {
    const browser = await openedBrowser();
    const before = failures.status;
    choose(browser, "export-as:CSVWithNames");
    window.take("Save").resolve("");
    await settle();
    expect(failures.status).toBe(before);
    expect(failures.alert).toBeUndefined();
    expect(failures.exporting).toBe(false);

    choose(browser, "export-as:CSVWithNames");
    window.take("Save").reject("the save dialog failed: no display");
    await settle();
    expect(failures.alert?.message).toBe("exporting the rows as CSVWithNames failed: the save dialog failed: no display");
    expect(failures.exporting).toBe(false);
  });

  it("can be stopped while it runs: the stop is a newer ask of the save's purpose, and no alert follows", async () => {
    const browser = await openedBrowser();
    choose(browser, "export-as:TSV");
    const save = window.take("Save");
    expect(failures.stopExport).toBeDefined();
    failures.stopExport!();
    const stop = window.take("Stop");
    expect(stop.args[0]).toBe("save");
    expect(stop.args[1]).toBeGreaterThan(save.args[3] as number);
    stop.resolve(null);
    save.reject("writing /home/me/events.tsv: cancelled by a newer ask: the exchange was cancelled");
    await settle();
    expect(failures.status?.message).toBe("stopped exporting the rows as TSV");
    expect(failures.alert).toBeUndefined();
    expect([failures.exporting, failures.stopExport]).toEqual([false, undefined]);
  });

  it("a newer save supersedes an older one: the older one's end neither alerts nor ends the running mark", async () => {
    const browser = await openedBrowser();
    choose(browser, "export-as:TSV");
    const older = window.take("Save");
    choose(browser, "export-as:CSV");
    const newer = window.take("Save");
    expect(newer.args[3]).toBeGreaterThan(older.args[3] as number);
    older.reject("writing /home/me/a.tsv: cancelled by a newer ask: the exchange was cancelled");
    await settle();
    expect(failures.alert).toBeUndefined();
    expect(failures.exporting).toBe(true);
    newer.resolve("/home/me/b.csv");
    await settle();
    expect(failures.status?.message).toBe("exported the rows as CSV to /home/me/b.csv");
    expect(failures.exporting).toBe(false);
  });
});

describe("the formats", () => {
  it("are read once at creation when the server exports, and not at all when it does not", async () => {
    await openedBrowser();
    expect(window.calls.filter((call) => call.method === "Formats")).toHaveLength(0);
    stop?.();
    frame.config = configWith(false);
    stop = $effect.root(() => void new tableBrowser("local", store));
    expect(window.calls.map((call) => call.method)).toEqual(["Columns"]);
  });

  it("a failed listing is reported under formats", async () => {
    stop = $effect.root(() => void new tableBrowser("local", store));
    window.take("Formats").reject("code: 497, not enough privileges");
    await settle();
    expect(failures.failures.formats).toBe("listing the formats of local failed: code: 497, not enough privileges");
  });
});

