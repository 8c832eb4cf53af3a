// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Tests resolve "svelte" to its server build; the state classes need the client's.
vi.mock("svelte", () => import("../../../node_modules/svelte/src/index-client.js"));

import { useBridge } from "../../lib/bridge";
import type { LogsFilter, LogsResult } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";
import { fakeWindow, settle } from "../browser/fake_window";
import { memoryStore } from "../browser/storage";
import { logsKey } from "./logs_view";
import { logsScreen } from "./logs_screen.svelte";
import { recordKey } from "./record_text";
import { recordsDown } from "./test_records";

let window: ReturnType<typeof fakeWindow>;
let store: ReturnType<typeof memoryStore>;
let alerts: string[];

beforeEach(() => {
  window = fakeWindow();
  store = memoryStore();
  failures.failures = {};
  failures.alert = undefined;
  alerts = [];
  const report = failures.reportFailure.bind(failures);
  vi.spyOn(failures, "reportFailure").mockImplementation((purpose, message) => {
    alerts.push(`${purpose}: ${message}`);
    report(purpose, message);
  });
});
afterEach(() => {
  vi.restoreAllMocks();
  useBridge(undefined);
});

const answer = (records = recordsDown(3, 30)): LogsResult => ({ records, facets: { level: [{ value: "INFO", count: 3 }] } });

// A screen whose first reload has been answered with `records`.
async function loaded(records = recordsDown(3, 30)): Promise<logsScreen> {
  const screen = new logsScreen("local", store);
  const reload = screen.reload();
  window.take("LogsQuery").resolve(answer(records));
  await reload;
  return screen;
}

describe("live ticks", () => {
  it("a tick asks for records inserted after the newest seen and merges them in front", async () => {
    const screen = await loaded();
    screen.tick();
    const call = window.take("LogsQuery");
    expect((call.args[1] as LogsFilter).after).toBe(recordsDown(1, 30)[0].inserted_at);
    call.resolve(answer(recordsDown(2, 32)));
    await settle();
    expect(screen.records.map((record) => record.log)).toEqual(["record 32", "record 31", "record 30", "record 29", "record 28"]);
    expect(failures.status?.message).toMatch(/^2 new records in \d+ms$/);
  });

  it("the selected record is still found after a tick moves it, and one of its second but another key is not it", async () => {
    const screen = await loaded();
    const [, middle] = recordsDown(3, 30);
    screen.view.selected = recordKey(middle);
    screen.tick();
    window.take("LogsQuery").resolve(answer([...recordsDown(2, 32), { ...middle, log: "another of that second" }]));
    await settle();
    expect(screen.records).toHaveLength(6);
    expect(screen.selectedRecord?.log).toBe("record 29");
    screen.view.selected = recordKey({ ...middle, scope: "elsewhere" });
    expect(screen.selectedRecord).toBeUndefined();
  });

  it("failing tick after tick keeps the records and reports the failure once", async () => {
    const screen = await loaded();
    for (let tick = 0; tick < 4; tick++) {
      screen.tick();
      window.take("LogsQuery").reject("clickhouse: connection refused");
      await settle();
    }
    expect(screen.records).toHaveLength(3);
    expect(screen.stateWord).toBe("failed");
    expect(alerts).toEqual(["logs: query failed: clickhouse: connection refused"]);
    // Another failure is reported; after a success the same failure is news again.
    screen.tick();
    window.take("LogsQuery").reject("clickhouse: timeout");
    await settle();
    screen.tick();
    window.take("LogsQuery").resolve(answer([]));
    await settle();
    expect(screen.stateWord).toBe("live");
    screen.tick();
    window.take("LogsQuery").reject("clickhouse: timeout");
    await settle();
    expect(alerts.slice(1)).toEqual(["logs: query failed: clickhouse: timeout", "logs: query failed: clickhouse: timeout"]);
  });

  it.each([
    ["held (scrolled away from the top)", (screen: logsScreen) => screen.scrolled(400, 300, 100_000)],
    ["paused", (screen: logsScreen) => screen.setRate(null)],
    ["pressed", (screen: logsScreen) => (screen.pressing = true)],
    ["querying", (screen: logsScreen) => void screen.query("")],
  ])("no tick starts while %s", async (_, stop) => {
    const screen = await loaded();
    stop(screen);
    const before = window.calls.length;
    screen.tick();
    expect(window.calls.length).toBe(before);
  });

  it("an answer to an older ask changes nothing, success or failure", async () => {
    const screen = await loaded();
    const tick = screen.query(screen.newest);
    const reload = screen.reload();
    const [stale, latest] = [window.take("LogsQuery"), window.take("LogsQuery")];
    latest.resolve(answer(recordsDown(1, 50)));
    await reload;
    stale.resolve(answer(recordsDown(5, 40)));
    await tick;
    expect(screen.records.map((record) => record.log)).toEqual(["record 50"]);
    const late = screen.query("");
    screen.reload();
    window.take("LogsQuery").reject("cancelled by a newer ask");
    await late;
    expect(alerts).toEqual([]);
  });
});

describe("paging", () => {
  it("loads older records before the last one near the end, and stops after an empty page until the next query", async () => {
    const screen = await loaded(recordsDown(3, 30));
    screen.scrolled(0, 300, 500);
    const page = window.take("LogsRecords");
    expect((page.args[1] as LogsFilter).before).toBe(recordsDown(3, 30)[2].ts);
    page.resolve(recordsDown(2, 27));
    await settle();
    expect(screen.records).toHaveLength(5);
    expect(failures.status?.message).toBe("5 records loaded");
    screen.scrolled(0, 300, 500);
    window.take("LogsRecords").resolve([]);
    await settle();
    screen.scrolled(0, 300, 500);
    expect(window.calls.filter((call) => call.method === "LogsRecords")).toHaveLength(0);
    screen.tick();
    window.take("LogsQuery").resolve(answer([]));
    await settle();
    screen.scrolled(0, 300, 500);
    expect(window.calls.filter((call) => call.method === "LogsRecords")).toHaveLength(1);
  });

  it("a page answered after a newer query began is dropped, and its failure not reported", async () => {
    const screen = await loaded();
    screen.scrolled(0, 300, 500);
    const page = window.take("LogsRecords");
    void screen.reload();
    page.resolve(recordsDown(2, 27));
    await settle();
    expect(screen.records).toHaveLength(3);
    expect(screen.paging).toBe(false);
  });
});

describe("the stored view", () => {
  it("an unreadable view starts fresh and is reported; every change is written back whole", async () => {
    store.setItem(logsKey, "{broken");
    const screen = new logsScreen("local", store);
    expect(screen.view.period).toBe("1h");
    screen.reportStoredError();
    expect(alerts).toHaveLength(1);
    expect(alerts[0]).toMatch(/^logs-view: saved logs view unreadable, started fresh: /);
    screen.store(JSON.stringify({ ...screen.view, period: "7d" }));
    expect(JSON.parse(store.getItem(logsKey)!).period).toBe("7d");
  });

  it("a storage that refuses reports it", () => {
    const full = { ...store, setItem: () => { throw new Error("quota exceeded"); } };
    const screen = new logsScreen("local", full);
    screen.store("{}");
    expect(alerts).toEqual(["logs-state: keeping the logs view failed: Error: quota exceeded"]);
  });
});
