import { describe, expect, it } from "vitest";

import { openTable } from "./opening";
import { memoryStore } from "./storage";
import { events } from "./test_fixtures";
import type { View } from "../../lib/records";

const name = { database: "demo", table: "events" };

function storeWith(entries: Record<string, string>) {
  const store = memoryStore();
  for (const [key, value] of Object.entries(entries)) store.setItem(key, value);
  return store;
}

const session = { scrollTop: 900, loaded: 1000, picked: [1], cursor: 1, sizes: { "events.ts": { width: 26, grows: false } } };

describe("openTable", () => {
  it("starts fresh without anything stored and remembers the table as the server's last", () => {
    const store = memoryStore();
    const opened = openTable(store, "local", name, events);
    expect(opened.view.columns).toHaveLength(events.length);
    expect(opened.restore).toBeUndefined();
    expect(opened.sizes).toEqual({});
    expect(opened.current).toBe("");
    expect(opened.reports).toEqual([{ purpose: "open" }]);
    expect(store.entries.get("tallowmere.table.local")).toBe('{"database":"demo","table":"events"}');
    expect(store.entries.get("tallowmere.current.local.demo.events")).toBe("");
  });

  it("sorts a fresh view of a big table by its sort key and says so; a stored view keeps its own sort", () => {
    const listed = { database: "demo", name: "events", engine: "MergeTree", rows: 50_000_000, bytes: null, sort: ["event_type", "ts"] };
    const fresh = openTable(memoryStore(), "local", name, events, undefined, listed);
    expect(fresh.view.sort).toEqual([
      { key: "events.event_type", descending: false },
      { key: "events.ts", descending: false },
    ]);
    expect(fresh.reports).toContainEqual({
      purpose: "sort",
      note: "sorted by the table's sort key (event_type, ts): the newest of 50,000,000 rows by ts would read them all",
    });
    const store = storeWith({ "tallowmere.view.local.demo.events": JSON.stringify({ sort: [{ key: "events.ts", descending: true }] }) });
    const stored = openTable(store, "local", name, events, undefined, listed);
    expect(stored.view.sort).toEqual([{ key: "events.ts", descending: true }]);
    expect(stored.reports.map((one) => one.purpose)).not.toContain("sort");
  });

  it("lays the stored view over the fresh one and brings back the session with its widths", () => {
    const store = storeWith({
      "tallowmere.view.local.demo.events": JSON.stringify({ filters: { "events.user_id": ">= 5" } }),
      "tallowmere.session.local.demo.events": JSON.stringify(session),
      "tallowmere.current.local.demo.events": "v1",
    });
    const opened = openTable(store, "local", name, events);
    expect(opened.view.filters).toEqual({ "events.user_id": ">= 5" });
    expect(opened.view.sort).toEqual([{ key: "events.ts", descending: true }]);
    expect(opened.restore).toEqual(session);
    expect(opened.sizes).toEqual(session.sizes);
    expect(opened.current).toBe("v1");
    expect(opened.reports).toEqual([{ purpose: "unreadable" }, { purpose: "open" }]);
  });

  it("opens a saved view over the stored one and makes it current", () => {
    const store = storeWith({ "tallowmere.view.local.demo.events": JSON.stringify({ search: "stored" }) });
    const saved: View = { id: "v2", server: "local", database: "demo", table: "events", name: "mine", view: '{"search":"saved"}' };
    const opened = openTable(store, "local", name, events, saved);
    expect(opened.view.search).toBe("saved");
    expect(opened.current).toBe("v2");
    expect(store.entries.get("tallowmere.current.local.demo.events")).toBe("v2");
  });

  it("starts fresh and at the top, saying why, when the stored records do not read", () => {
    const store = storeWith({
      "tallowmere.view.local.demo.events": "{not json",
      "tallowmere.session.local.demo.events": '{"loaded": "many"}',
    });
    const opened = openTable(store, "local", name, events);
    expect(opened.view.filters).toEqual({});
    expect(opened.restore).toBeUndefined();
    expect(opened.reports.map((one) => [one.purpose, one.message?.replace(/: .*/, ": ...")])).toEqual([
      ["unreadable", "view of demo.events unreadable, started fresh: ..."],
      ["session", "saved session of demo.events unreadable, started at the top: ..."],
      ["open", undefined],
    ]);
    expect(opened.reports[1].message).toMatch(/: loaded is not a count$/);
  });

  it("reports a storage that refuses the writes", () => {
    const store = { ...memoryStore(), setItem: () => { throw new Error("storage is full"); } };
    const opened = openTable(store, "local", name, events);
    expect(opened.reports).toEqual([{ purpose: "open", message: "opening demo.events failed: storage is full" }]);
  });
});
