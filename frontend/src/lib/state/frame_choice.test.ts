import { describe, expect, it } from "vitest";

import type { Config, Features } from "../records";
import { defaultLayout, readLayout } from "./layout_record";
import { rebuildListings } from "./listings";
import { chooseWorkspace, keptSelection, serverNames } from "./workspace_choice";

const features = (console: boolean, logs: boolean): Features => ({
  shape: true,
  charts: true,
  console,
  export: true,
  paths: true,
  logs,
  ops: [],
});

const config = (servers: Record<string, Features>): Config => ({
  views: { server: "", password: "" },
  servers: Object.fromEntries(
    Object.entries(servers).map(([name, f]) => [name, { driver: "clickhouse", url: "", user: "", password: "", features: f }]),
  ),
});

describe("readLayout", () => {
  it("lays stored keys over the defaults whole, and ignores what is not a JSON object", () => {
    expect(readLayout('{"row": true, "sizes": {"schema": "12.00rem"}, "unknown": 1}')).toEqual({
      ...defaultLayout(),
      row: true,
      sizes: { schema: "12.00rem" },
    });
    expect(readLayout('{"console": {"server": "a"}}').console).toEqual({ server: "a" });
    for (const stored of [null, "{", "[]", "3"]) expect(readLayout(stored)).toEqual(defaultLayout());
  });
});

describe("chooseWorkspace", () => {
  const both = config({ b: features(true, true), a: features(false, false), c: features(true, false) });
  const layout = (change: object) => ({ ...defaultLayout(), ...change });

  it.each([
    ["the layout's servers when they have the features", { console: { server: "c", database: "d" }, logs: "b", mode: "query" }, ["c", "d", "b", "query"]],
    ["the first able servers otherwise, without the database", { console: { server: "a", database: "d" }, logs: "a", mode: "logs" }, ["b", "", "b", "logs"]],
    ["unknown servers count as unable", { console: { server: "zz", database: "d" }, logs: "zz" }, ["b", "", "b", "browse"]],
  ])("%s", (_, change, [consoleServer, consoleDatabase, logsServer, mode]) => {
    expect(chooseWorkspace(both, layout(change))).toEqual({ consoleServer, consoleDatabase, logsServer, mode });
  });

  it("falls back to browse when the mode's server is missing", () => {
    const none = config({ a: features(false, false) });
    expect(chooseWorkspace(none, layout({ mode: "query" })).mode).toBe("browse");
    expect(chooseWorkspace(none, layout({ mode: "logs" })).mode).toBe("browse");
  });
});

describe("selection and listings", () => {
  it("keeps a configured selection, else takes the first name, else none", () => {
    const names = serverNames(config({ zed: features(true, true), alpha: features(true, true) }));
    expect(names).toEqual(["alpha", "zed"]);
    expect(keptSelection("zed", names)).toBe("zed");
    expect(keptSelection("gone", names)).toBe("alpha");
    expect(keptSelection("gone", [])).toBe("");
  });

  it("rebuilt listings keep earlier tables and drop failures", () => {
    const tables = [{ database: "d", name: "t", engine: "", rows: null, bytes: null }];
    const rebuilt = rebuildListings([{ server: "a", tables, failure: "old" }], ["a", "b"]);
    expect(rebuilt).toEqual([
      { server: "a", tables, failure: "" },
      { server: "b", tables: undefined, failure: "" },
    ]);
  });
});
