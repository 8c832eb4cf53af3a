import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useBridge } from "../../lib/bridge";
import type { Column } from "../../lib/records";
import { askBook } from "../../lib/state/asks";
import { failures } from "../../lib/state/failures.svelte";
import { fakeWindow, settle } from "../browser/fake_window";
import type { field } from "../browser/fields";
import type { tableBrowser } from "../browser/table_browser.svelte";
import { freshView } from "../browser/view";
import { toggleUnwrap } from "./actions";

const payload: field = { ref: "events.payload", alias: "events", database: "demo", table: "events", name: "payload", type: "JSON", kind: "json" };
const paths: Column[] = [{ database: "demo", table: "events", name: "payload.kind", type: "String", kind: "category" } as Column];

let window: ReturnType<typeof fakeWindow>;
let browser: tableBrowser;
beforeEach(() => {
  window = fakeWindow();
  failures.failures = {};
  failures.alert = undefined;
  browser = { server: "local", view: freshView("events", []), label: (ref: string) => ref, asks: new askBook() } as unknown as tableBrowser;
});
afterEach(() => useBridge(undefined));

describe("toggleUnwrap", () => {
  it("keeps only the latest of two quick unwraps: the superseded one fails silently", async () => {
    const first = toggleUnwrap(browser, payload);
    const second = toggleUnwrap(browser, payload);
    const [older, newer] = [window.take("Paths"), window.take("Paths")];
    expect(newer.args[4]).toBeGreaterThan(older.args[4] as number);
    older.reject("cancelled by a newer ask");
    newer.resolve(paths);
    await Promise.all([first, second]);
    expect(failures.alert).toBeUndefined();
    expect(failures.failures).toEqual({});
    expect(browser.view?.paths["events.payload"]).toEqual(paths);
  });

  it("drops a late answer of the older unwrap", async () => {
    void toggleUnwrap(browser, payload);
    void toggleUnwrap(browser, payload);
    const [older, newer] = [window.take("Paths"), window.take("Paths")];
    newer.resolve(paths);
    await settle();
    older.resolve([]);
    await settle();
    expect(browser.view?.paths["events.payload"]).toEqual(paths);
    expect(failures.status?.message).toBe("unwrapped 1 paths of events.payload");
  });
});
