// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Tests resolve "svelte" to its server build, whose untrack and tick do nothing for the client effects
// that the compiled state classes run; the browser build is what the page gets.
vi.mock("svelte", () => import("../../../node_modules/svelte/src/index-client.js"));

import { useBridge } from "../../lib/bridge";
import type { Config, Page, Spec } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";
import { frame } from "../../lib/state/frame.svelte";
import { fakeWindow, settle } from "./fake_window";
import { memoryStore } from "./storage";
import { tableBrowser } from "./table_browser.svelte";
import { events, users } from "./test_fixtures";

const config: Config = {
  views: { server: "", password: "" },
  servers: {
    local: {
      driver: "clickhouse",
      url: "http://127.0.0.1:1",
      user: "default",
      password: "",
      features: { shape: true, charts: true, console: true, export: true, paths: true, logs: true, ops: [] },
    },
  },
};

function page(n: number, from = 0): Page {
  const headers = [{ key: "events.user_id", name: "user_id", type: "UInt32", kind: "number" }];
  const rows = Array.from({ length: n }, (_, i) => [String(from + i)]);
  return { headers, rows, raw: rows.map((row) => JSON.stringify(row)) };
}

let window: ReturnType<typeof fakeWindow>;
let store: ReturnType<typeof memoryStore>;
let stop: (() => void) | undefined;

beforeEach(() => {
  window = fakeWindow();
  store = memoryStore();
  frame.config = config;
  frame.start = undefined;
  frame.opened = undefined;
  failures.failures = {};
});
afterEach(() => {
  stop?.();
  stop = undefined;
  useBridge(undefined);
  vi.useRealTimers();
});

// A browser made as the workspace makes it, with its effects running until the test ends; the
// server's formats, read at creation, are answered at once.
function browserOf(): tableBrowser {
  let made!: tableBrowser;
  stop = $effect.root(() => {
    made = new tableBrowser("local", store);
  });
  window.take("Formats").resolve([]);
  return made;
}

// Answers the column listing and lets the browser open its table and ask for rows.
async function listColumns() {
  window.take("Columns").resolve([...events, ...users]);
  await settle();
}

// Answers the pending Count and Rows of one load.
async function answerLoad(rows: Page, count = 1_000_000) {
  window.take("Count").resolve({ rows: count });
  window.take("Rows").resolve(rows);
  await settle();
}

const storedSession = (key = "tallowmere.session.local.demo.events") => JSON.parse(store.entries.get(key) ?? "null");

describe("tableBrowser", () => {
  it("reopens the server's last table at creation and brings back its loaded rows, picks and place", async () => {
    store.setItem("tallowmere.table.local", JSON.stringify({ database: "demo", table: "events" }));
    store.setItem("tallowmere.session.local.demo.events", JSON.stringify({ scrollTop: 5000, loaded: 1000, picked: [1, 2], cursor: 2, sizes: {} }));
    const browser = browserOf();
    expect(window.calls.map((one) => [one.method, ...one.args])).toEqual([["Columns", "local"]]);
    await listColumns();
    expect(frame.opened).toEqual({ database: "demo", table: "events" });
    const rows = window.calls.find((one) => one.method === "Rows")!;
    const spec = rows.args[0] as Spec;
    expect(spec.limit).toBe(1000);
    expect(spec.sort).toEqual([{ key: "events.ts", descending: true }]);
    expect(window.calls.find((one) => one.method === "Count")!.args[1]).toBe(rows.args[1]);
    await answerLoad(page(1000));
    expect(browser.loader.picked).toEqual([1, 2]);
    expect(browser.loader.cursor).toBe(2);
    expect(browser.scrollTop).toBe(5000);
    expect(storedSession()).toMatchObject({ loaded: 1000, picked: [1, 2], cursor: 2, scrollTop: 5000 });
  });

  it("lists the columns again for a table made after the listing, and opens it with them", async () => {
    const browser = browserOf();
    await listColumns();
    frame.start = { database: "files", table: "people.csv" };
    await settle();
    const made = [{ database: "files", table: "people.csv", name: "city", type: "Nullable(String)", kind: "category", facet: false }];
    window.take("Columns").resolve([...events, ...users, ...made]);
    await settle();
    expect(frame.opened).toEqual({ database: "files", table: "people.csv" });
    expect(browser.view?.columns).toEqual(["people_csv.city"]);
    expect((window.calls.find((one) => one.method === "Rows")!.args[0] as Spec).table).toBe("people.csv");
  });

  // Purposes do not name the server: the next workspace's first load cancels the gone one's.
  it("drops every answer once its workspace is gone, and shows loading only for the live one", async () => {
    frame.start = { database: "demo", table: "events" };
    browserOf();
    await listColumns();
    const [oldCount, oldRows] = [window.take("Count"), window.take("Rows")];
    stop?.();
    expect(failures.querying).toBe(false);
    const browser = browserOf();
    await listColumns();
    expect(failures.querying).toBe(true);
    failures.alert = undefined;
    oldCount.reject("cancelled by a newer ask");
    oldRows.reject("cancelled by a newer ask");
    await settle();
    expect(failures.alert).toBeUndefined();
    expect(failures.failures).toEqual({});
    expect(failures.querying).toBe(true);
    await answerLoad(page(5), 5);
    expect(failures.querying).toBe(false);
    expect(browser.loader.rows).toHaveLength(5);
  });

  it("clears the picks when a filter changes, and keeps the cleared session", async () => {
    frame.start = { database: "demo", table: "events" };
    const browser = browserOf();
    await listColumns();
    await answerLoad(page(200));
    browser.loader.picked = [3, 4];
    await settle();
    expect(storedSession().picked).toEqual([3, 4]);
    browser.view!.filters["events.user_id"] = ">= 5";
    await settle();
    const spec = window.calls.find((one) => one.method === "Rows")!.args[0] as Spec;
    expect(spec.where.children?.[1]).toEqual({ op: ">=", ref: "events.user_id", values: ["5"], any: false, children: [] });
    expect(spec.limit).toBe(200);
    await answerLoad(page(200), 990);
    expect(browser.loader.picked).toEqual([]);
    expect(storedSession().picked).toEqual([]);
    expect(JSON.parse(store.entries.get("tallowmere.view.local.demo.events")!).filters).toEqual({ "events.user_id": ">= 5" });
  });

  it("keeps each table's session apart when another table opens", async () => {
    frame.start = { database: "demo", table: "events" };
    const browser = browserOf();
    await listColumns();
    await answerLoad(page(200));
    browser.loader.picked = [3];
    await settle();
    frame.start = { database: "demo", table: "users" };
    await settle();
    expect(browser.opened).toEqual({ database: "demo", table: "users" });
    expect(storedSession()).toMatchObject({ loaded: 200, picked: [3] });
    await answerLoad(page(7), 7);
    expect(storedSession()).toMatchObject({ loaded: 200, picked: [3] });
    expect(storedSession("tallowmere.session.local.demo.users")).toMatchObject({ loaded: 7, picked: [] });
  });

  it("reloads for every field the Spec reads, and not for facets, texts, charts or the tab", async () => {
    frame.start = { database: "demo", table: "events" };
    const browser = browserOf();
    await listColumns();
    await answerLoad(page(200));
    const view = browser.view!;
    view.facets.push("events.ts");
    view.texts["events.status"] = "ok";
    view.charts = [];
    view.tab = "sql";
    await settle();
    expect(window.calls.map((one) => one.method)).toEqual(["Statements"]);
    window.take("Statements").resolve("-- __0 user_id\nSELECT 1;");
    await settle();
    expect(browser.statements.text).toBe("-- __0 user_id\nSELECT 1;");
    view.sort = [{ key: "events.user_id", descending: false }];
    await settle();
    expect(window.calls.map((one) => one.method).sort()).toEqual(["Count", "Rows", "Statements"]);
    window.take("Statements").reject("no columns picked");
    await settle();
    expect(browser.statements.text).toBe("-- no columns picked");
  });

  it("opens a start request over the reopening of the last table", async () => {
    store.setItem("tallowmere.table.local", JSON.stringify({ database: "demo", table: "events" }));
    frame.start = { database: "demo", table: "users" };
    browserOf();
    await listColumns();
    expect(frame.opened).toEqual({ database: "demo", table: "users" });
    expect(window.calls.filter((one) => one.method === "Rows")).toHaveLength(1);
    expect(JSON.parse(store.entries.get("tallowmere.table.local")!)).toEqual({ database: "demo", table: "users" });
  });

  it("sets the search 300 ms after the last keystroke; opening a table drops a pending one", async () => {
    vi.useFakeTimers();
    frame.start = { database: "demo", table: "events" };
    const browser = browserOf();
    window.take("Columns").resolve([...events, ...users]);
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(0);
    window.calls.length = 0;
    browser.search("ber");
    await vi.advanceTimersByTimeAsync(200);
    browser.search("berlin");
    await vi.advanceTimersByTimeAsync(299);
    await vi.advanceTimersByTimeAsync(0);
    expect(browser.view!.search).toBe("");
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(browser.view!.search).toBe("berlin");
    expect((window.calls.find((one) => one.method === "Rows")!.args[0] as Spec).search).toBe("berlin");
    browser.search("lagos");
    frame.start = { database: "demo", table: "users" };
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(0);
    expect(browser.opened).toEqual({ database: "demo", table: "users" });
    expect(browser.view!.search).toBe("");
    expect(browser.searchText).toBe("");
  });

  it("re-reads the columns after a console change and reloads as many rows at the same place", async () => {
    frame.start = { database: "demo", table: "events" };
    const browser = browserOf();
    await listColumns();
    await answerLoad(page(200));
    const more = browser.loader.more();
    window.take("Rows").resolve(page(200, 200));
    await more;
    browser.scrollTop = 3000;
    browser.consoleChanged("local");
    expect(window.take("Tables").args).toEqual(["local"]);
    window.take("Columns").resolve([...events, ...users]);
    await settle();
    expect((window.calls.find((one) => one.method === "Rows")!.args[0] as Spec).limit).toBe(400);
    await answerLoad(page(400));
    expect(browser.scrollTop).toBe(3000);
  });

  it("reports a failed column listing and still opens the table, whose rows then fail", async () => {
    frame.start = { database: "demo", table: "events" };
    const browser = browserOf();
    window.take("Columns").reject("connection refused");
    await settle();
    expect(failures.failures.columns).toBe("listing the columns of local failed: connection refused");
    expect(browser.opened).toEqual({ database: "demo", table: "events" });
    window.take("Count").resolve({ rows: 5 });
    window.take("Rows").reject("no columns picked");
    await settle();
    expect(browser.loader.error).toBe("query failed: no columns picked");
    expect(failures.failures.rows).toBe("query failed: no columns picked");
  });

  it("a first load whose rows fail still draws the header row, so a stored filter box can be mended", async () => {
    frame.start = { database: "demo", table: "events" };
    const browser = browserOf();
    await listColumns();
    window.take("Count").reject("cannot parse 'abc' as UInt32");
    window.take("Rows").reject("cannot parse 'abc' as UInt32");
    await settle();
    expect(browser.loader.error).toBe("query failed: cannot parse 'abc' as UInt32");
    const shown = browser.view!.columns;
    expect(browser.loader.headers.map((one) => one.key)).toEqual(shown);
    expect(browser.loader.headers.find((one) => one.key === "events.user_id")).toEqual({
      key: "events.user_id",
      name: "user_id",
      type: events.find((one) => one.name === "user_id")!.type,
      kind: "number",
    });
    expect(browser.loader.rows).toEqual([]);
  });

  it("reports an unreadable stored view and session and starts fresh at the top", async () => {
    store.setItem("tallowmere.view.local.demo.events", "{oops");
    store.setItem("tallowmere.session.local.demo.events", "[]");
    frame.start = { database: "demo", table: "events" };
    const browser = browserOf();
    await listColumns();
    expect(failures.failures.unreadable).toMatch(/^view of demo\.events unreadable, started fresh: /);
    expect(failures.failures.session).toBe("saved session of demo.events unreadable, started at the top: not a JSON object");
    expect(browser.view!.columns).toHaveLength(events.length);
    expect((window.calls.find((one) => one.method === "Rows")!.args[0] as Spec).limit).toBe(200);
  });
});
