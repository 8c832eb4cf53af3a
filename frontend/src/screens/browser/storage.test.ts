import { describe, expect, it } from "vitest";

import { currentKey, currentViewId, keep, keepLastTable, lastTable, memoryStore, sessionKey, tableKey, viewKey } from "./storage";

describe("keys", () => {
  it("name the server, then the database and table", () => {
    const name = { database: "demo", table: "events" };
    expect([tableKey("local"), viewKey("local", name), currentKey("local", name), sessionKey("local", name)]).toEqual([
      "tallowmere.table.local",
      "tallowmere.view.local.demo.events",
      "tallowmere.current.local.demo.events",
      "tallowmere.session.local.demo.events",
    ]);
  });
});

describe("lastTable", () => {
  it("reads back the table written for the server only", () => {
    const store = memoryStore();
    keepLastTable(store, "local", { database: "demo", table: "events" });
    expect(store.entries.get("tallowmere.table.local")).toBe('{"database":"demo","table":"events"}');
    expect(lastTable(store, "local")).toEqual({ database: "demo", table: "events" });
    expect(lastTable(store, "other")).toBeUndefined();
  });

  const broken = ["{", "null", "[]", '"demo.events"', '{"database": "demo"}', '{"database": 1, "table": "t"}', '{"database":"d","table":""}'];
  it.each(broken)("counts %s as no table", (text) => {
    const store = memoryStore();
    store.setItem("tallowmere.table.local", text);
    expect(lastTable(store, "local")).toBeUndefined();
  });
});

describe("keep", () => {
  it("answers the storage's refusal as text", () => {
    const full = { ...memoryStore(), setItem: () => { throw new Error("the quota has been exceeded"); } };
    expect(keep(full, "k", "v")).toBe("the quota has been exceeded");
    expect(keep(memoryStore(), "k", "v")).toBeUndefined();
  });
});

describe("currentViewId", () => {
  it("reads the plain id, empty when none", () => {
    const store = memoryStore();
    const name = { database: "demo", table: "events" };
    expect(currentViewId(store, "local", name)).toBe("");
    store.setItem(currentKey("local", name), "7f3c");
    expect(currentViewId(store, "local", name)).toBe("7f3c");
  });
});
