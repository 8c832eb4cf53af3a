import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useBridge } from "../../lib/bridge";
import { fakeWindow, settle } from "./fake_window";
import { rowsLoader, type loaderHost } from "./rows.svelte";
import type { session } from "./session";
import { emptyGroup } from "./view";
import type { Page, Spec, Total } from "../../lib/records";

const spec: Spec = {
  server: "local",
  database: "demo",
  table: "events",
  alias: "events",
  joins: [],
  columns: ["events.user_id", "events.event_type"],
  search: "",
  where: { ...emptyGroup(), children: [emptyGroup()] },
  in: {},
  out: {},
  group: [],
  measures: [],
  sort: [],
  limit: 200,
  offset: 0,
};

const headers = [
  { key: "events.user_id", name: "user_id", type: "UInt32", kind: "number" },
  { key: "events.event_type", name: "event_type", type: "String", kind: "category" },
];

// `n` rows numbered from `from`.
function page(n: number, from = 0): Page {
  const rows = Array.from({ length: n }, (_, i) => [String(from + i), i % 2 ? "click" : "a much longer event name"]);
  return { headers, rows, raw: rows.map((row) => JSON.stringify(row)) };
}

function recordingHost() {
  let ask = 0;
  const log: string[] = [];
  const scrolls: number[] = [];
  let running = false;
  const host: loaderHost = {
    nextAsk: () => ++ask,
    success: (purpose, message) => void log.push(`ok ${purpose}: ${message.replace(/\d+ms/, "Nms")}`),
    failure: (purpose, message) => void log.push(`failed ${purpose}: ${message}`),
    clear: (purpose) => void log.push(`clear ${purpose}`),
    querying: (on) => void (running = on),
    label: (key) => key.slice(key.indexOf(".") + 1),
    listedHeaders: (asked) => headers.filter((one) => asked.columns?.includes(one.key)),
    scroll: (top) => void scrolls.push(top),
  };
  return { host, log, scrolls, running: () => running };
}

let window: ReturnType<typeof fakeWindow>;
let host: ReturnType<typeof recordingHost>;
let loader: rowsLoader;
beforeEach(() => {
  window = fakeWindow();
  host = recordingHost();
  loader = new rowsLoader(host.host);
});
afterEach(() => useBridge(undefined));

describe("load", () => {
  it("shows a first count from part of the rows, then the exact one under a newer ask of the count", async () => {
    const done = loader.load(spec);
    window.take("Rows").resolve(page(200));
    window.take("Count").resolve({ rows: 1_200_000, exact: false, share: 0.01 });
    await settle();
    expect(loader.count).toBe(1_200_000);
    expect(loader.counted?.exact).toBe(false);
    const exact = window.take("Count");
    expect(exact.args).toEqual([{ ...spec, exact: true }, 2]);
    exact.resolve({ rows: 1_187_654, exact: true, share: 1 });
    await done;
    expect(loader.count).toBe(1_187_654);
    expect(loader.counted?.exact).toBe(true);
  });

  it.each<[string, Total, boolean]>([
    ["cut at the read limit", { rows: 65_536, exact: false, share: 0, cut: true }, false],
    ["still inexact from the exact ask", { rows: 1_200_000, exact: false, share: 0.01 }, true],
  ])("keeps a count %s without asking again", async (_, total, exact) => {
    const done = loader.load({ ...spec, exact });
    window.take("Rows").resolve(page(200));
    window.take("Count").resolve(total);
    await done;
    expect(loader.count).toBe(total.rows);
    expect(loader.counted?.exact).toBe(false);
    expect(window.calls).toEqual([]);
  });

  it("says the rows come from part of the table when the read limit cut their reading", async () => {
    const done = loader.load(spec);
    window.take("Rows").resolve({ ...page(200), cut: true });
    window.take("Count").resolve({ rows: 200_000 });
    await done;
    expect(loader.cut).toBe(true);
    expect(host.log).toContain("ok rows: 200 rows in Nms, from part of the table: the server's read limit stopped the reading");
    const whole = loader.load(spec);
    window.take("Rows").resolve(page(200));
    window.take("Count").resolve({ rows: 200_000 });
    await whole;
    expect(loader.cut).toBe(false);
  });

  it("drops the exact count of a load that a newer one replaced", async () => {
    void loader.load(spec);
    window.take("Rows").resolve(page(200));
    window.take("Count").resolve({ rows: 1_200_000, exact: false, share: 0.01 });
    await settle();
    const staleExact = window.take("Count");
    const newer = loader.load({ ...spec, table: "other" });
    window.take("Rows").resolve(page(10));
    window.take("Count").resolve({ rows: 10 });
    staleExact.resolve({ rows: 1_187_654, exact: true, share: 1 });
    await newer;
    await settle();
    expect(loader.count).toBe(10);
  });

  it("asks for the rows and the count under one ask and shows both", async () => {
    const done = loader.load(spec);
    expect(host.running()).toBe(true);
    expect(host.scrolls).toEqual([0]);
    const count = window.take("Count");
    const rows = window.take("Rows");
    expect(count.args).toEqual([spec, 1]);
    expect(rows.args).toEqual([{ ...spec, limit: 200 }, 1]);
    expect(loader.count).toBeUndefined();
    count.resolve({ rows: 1_000_000 });
    rows.resolve(page(200));
    await done;
    expect(loader.count).toBe(1_000_000);
    expect(loader.rows).toHaveLength(200);
    expect(loader.raw).toHaveLength(200);
    expect(loader.exhausted).toBe(false);
    expect(host.running()).toBe(false);
    expect(host.log).toEqual(["clear count", "ok rows: 200 rows in Nms"]);
  });

  it("drops the answers and failures of a load that a newer one replaced", async () => {
    const first = loader.load(spec);
    const [oldCount, oldRows] = [window.take("Count"), window.take("Rows")];
    const second = loader.load({ ...spec, search: "x" });
    window.take("Count").resolve({ rows: 3 });
    window.take("Rows").resolve(page(3, 100));
    await second;
    oldCount.reject("cancelled by a newer ask");
    oldRows.resolve(page(200));
    await first;
    expect(loader.count).toBe(3);
    expect(loader.rows.map((row) => row[0])).toEqual(["100", "101", "102"]);
    expect(loader.exhausted).toBe(true);
    expect(loader.spec?.search).toBe("x");
    expect(host.log).toEqual(["clear count", "ok rows: 3 rows in Nms"]);
    expect(host.running()).toBe(false);
  });

  it("keeps the running indicator on while only a stale load has answered", async () => {
    loader.load(spec);
    const oldRows = (window.take("Count"), window.take("Rows"));
    loader.load(spec);
    oldRows.reject("cancelled by a newer ask");
    await settle();
    expect(host.running()).toBe(true);
  });

  it("shows a failed Rows as an empty grid with the error, and a failed Count beside the rows", async () => {
    const rowsFail = loader.load(spec);
    window.take("Count").reject("no such table");
    window.take("Rows").reject("no such table");
    await rowsFail;
    expect(loader.rows).toEqual([]);
    expect(loader.error).toBe("query failed: no such table");
    expect(loader.countFailure).toBe("count failed: no such table");
    expect(host.log).toEqual(["failed count: count failed: no such table", "failed rows: query failed: no such table"]);

    const countFail = loader.load(spec);
    expect(loader.countFailure).toBe("");
    window.take("Count").reject("timeout");
    window.take("Rows").resolve(page(5));
    await countFail;
    expect(loader.rows).toHaveLength(5);
    expect(loader.error).toBe("");
    expect(loader.count).toBeUndefined();
    expect(loader.countFailure).toBe("count failed: timeout");
  });

  it("reads groups in a grouped view", async () => {
    const done = loader.load({ ...spec, group: ["events.event_type"] });
    window.take("Count").resolve({ rows: 2 });
    window.take("Rows").resolve(page(2));
    await done;
    expect(host.log).toContain("ok rows: 2 groups in Nms");
  });
});

describe("restoring a session", () => {
  const stored: session = { scrollTop: 8000, loaded: 1000, picked: [2, 400, 1200], cursor: 1100, sizes: {} };

  const cases: [number, number][] = [
    [1000, 1000],
    [9000, 5000],
    [10, 200],
  ];
  it.each(cases)("reloads %d loaded rows in one call of %d", async (loaded, limit) => {
    loader.reset({}, { ...stored, loaded });
    loader.load(spec);
    expect(window.take("Rows").args).toEqual([{ ...spec, limit }, 1]);
  });

  it("brings back the picks and cursor that exist, scrolls back, then forgets the restore", async () => {
    loader.reset({}, stored);
    const done = loader.load(spec);
    expect(host.scrolls).toEqual([]);
    window.take("Count").resolve({ rows: 1_000_000 });
    window.take("Rows").resolve(page(1000));
    await done;
    expect(loader.picked).toEqual([2, 400]);
    expect(loader.cursor).toBeNull();
    expect(host.scrolls).toEqual([8000]);
    expect(loader.restore).toBeUndefined();

    const again = loader.load({ ...spec, search: "x" });
    expect(window.take("Rows").args[0]).toMatchObject({ limit: 200 });
    window.take("Count").resolve({ rows: 1 });
    await settle();
    expect(loader.picked).toEqual([2, 400]);
    expect(host.scrolls).toEqual([8000, 0]);
    expect(host.log).not.toContain("failed");
    void again;
  });

  it("keeps the restore pending through a load that a newer one replaced", async () => {
    loader.reset({}, stored);
    loader.load(spec);
    const stale = window.take("Rows");
    loader.load(spec);
    stale.reject("cancelled by a newer ask");
    await settle();
    expect(loader.restore).toBe(stored);
    expect(window.take("Rows").args[0]).toMatchObject({ limit: 1000 });
  });

  it("clears the picks when a reload without a restore answers", async () => {
    loader.reset({}, { ...stored, picked: [1, 2] });
    loader.load(spec);
    window.take("Rows").resolve(page(300));
    await settle();
    expect(loader.picked).toEqual([1, 2]);
    loader.load({ ...spec, where: { ...emptyGroup(), children: [] } });
    window.take("Rows").resolve(page(200));
    await settle();
    expect(loader.picked).toEqual([]);
  });
});

describe("column widths", () => {
  it("measures the headers that have no width yet and keeps the ones that have", async () => {
    loader.reset({ "events.event_type": { width: 40, grows: false } }, undefined);
    loader.load(spec);
    window.take("Rows").resolve(page(3, 1_234_567));
    await settle();
    // "1,234,569" is the widest text of user_id: nine characters plus three.
    expect(loader.sizes).toEqual({
      "events.event_type": { width: 40, grows: false },
      "events.user_id": { width: 12, grows: false },
    });
  });
});

describe("more", () => {
  async function loaded(n: number) {
    const done = loader.load(spec);
    window.take("Count").resolve({ rows: 1_000_000 });
    window.take("Rows").resolve(page(n));
    await done;
    host.log.length = 0;
  }

  it("asks for the next page after the loaded rows with a fresh ask and appends it", async () => {
    await loaded(200);
    const more = loader.more();
    const call = window.take("Rows");
    expect(call.args).toEqual([{ ...spec, limit: 200, offset: 200 }, 2]);
    call.resolve(page(200, 200));
    await more;
    expect(loader.rows).toHaveLength(400);
    expect(loader.raw).toHaveLength(400);
    expect(loader.rows[200][0]).toBe("200");
    expect(loader.exhausted).toBe(false);
    expect(host.log).toEqual(["ok more: 400 rows loaded"]);
  });

  it("never runs twice at once, and stops once a page came short", async () => {
    await loaded(200);
    const more = loader.more();
    loader.more();
    expect(window.calls.filter((one) => one.method === "Rows")).toHaveLength(1);
    window.take("Rows").resolve(page(17, 200));
    await more;
    expect(loader.exhausted).toBe(true);
    await loader.more();
    expect(window.calls).toHaveLength(0);
  });

  it("loads nothing when no row is loaded or the first page was short", async () => {
    await loader.more();
    await loaded(50);
    await loader.more();
    expect(window.calls).toHaveLength(0);
  });

  it("drops a page or failure that continues a load a newer one replaced", async () => {
    await loaded(200);
    const more = loader.more();
    const pending = window.take("Rows");
    loader.load({ ...spec, search: "new" });
    const [, newRows] = [window.take("Count"), window.take("Rows")];
    pending.resolve(page(200, 200));
    await more;
    expect(loader.rows).toHaveLength(200);
    newRows.resolve(page(200));
    await settle();
    host.log.length = 0;
    const failing = loader.more();
    const late = window.take("Rows");
    loader.load({ ...spec, search: "newer" });
    late.reject("late");
    await failing;
    expect(host.log).toEqual([]);
  });

  // A new load keeps the old rows until its first page answers; scrolling meanwhile (the pane's jump to
  // the top) must not ask for the new view at the old view's offset.
  it("waits for the latest load's first page before loading more of it", async () => {
    await loaded(200);
    const next = { ...spec, search: "new" };
    const reload = loader.load(next);
    const [count, first] = [window.take("Count"), window.take("Rows")];
    expect(loader.canLoadMore).toBe(false);
    await loader.more();
    expect(window.calls).toHaveLength(0);
    count.resolve({ rows: 5000 });
    first.resolve(page(200, 1000));
    await reload;
    expect(loader.rows[0][0]).toBe("1000");
    const more = loader.more();
    const call = window.take("Rows");
    expect(call.args).toEqual([{ ...next, limit: 200, offset: 200 }, 3]);
    call.resolve(page(200, 1200));
    await more;
    expect(loader.rows.map((row) => row[0]).slice(198, 202)).toEqual(["1198", "1199", "1200", "1201"]);
    expect(host.log).toEqual(["clear count", "ok rows: 200 rows in Nms", "ok more: 400 rows loaded"]);
  });

  it("reports a failure of the latest load's next page", async () => {
    await loaded(200);
    const more = loader.more();
    window.take("Rows").reject("connection reset");
    await more;
    expect(host.log).toEqual(["failed more: loading more rows failed: connection reset"]);
    expect(loader.rows).toHaveLength(200);
    expect(loader.canLoadMore).toBe(true);
  });
});
