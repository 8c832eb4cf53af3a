import { afterEach, describe, expect, it } from "vitest";

import { facetLoader } from "./facet_loader.svelte";
import { useBridge } from "../../lib/bridge";
import type { Spec } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";
import { fakeWindow, settle } from "../browser/fake_window";

const spec = { server: "local" } as Spec;

afterEach(() => useBridge(undefined));

describe("facet loader", () => {
  it("reports the latest ask's failure, and drops every answer once its card is gone", async () => {
    const window = fakeWindow();
    const loader = new facetLoader("events.event_type");
    void loader.load(spec, "", "event_type");
    window.take("Facet").reject("no such column");
    await settle();
    expect(failures.failures["facet-events.event_type"]).toBe("facet event_type failed: no such column");

    failures.alert = undefined;
    void loader.load(spec, "", "event_type");
    loader.close();
    window.take("Facet").reject("cancelled by a newer ask");
    await settle();
    expect(failures.alert).toBeUndefined();
    expect(loader.error).toBe("no such column");
  });

  it("shows a first answer from part of the rows, then asks exactly and replaces it", async () => {
    const window = fakeWindow();
    const loader = new facetLoader("events.event_type");
    const done = loader.load(spec, "", "event_type");
    const first = window.take("Facet");
    expect(first.args).toEqual([spec, "events.event_type", "", first.args[3]]);
    first.resolve({ counts: [{ value: "buy", count: 1200 }], values: 1, exact: false, share: 0.01 });
    await settle();
    expect(loader.tally?.exact).toBe(false);
    const exact = window.take("Facet");
    expect(exact.args[0]).toEqual({ ...spec, exact: true });
    expect(exact.args[3]).toBeGreaterThan(first.args[3] as number);
    exact.resolve({ counts: [{ value: "buy", count: 1187 }], values: 1, exact: true, share: 1 });
    await done;
    expect(loader.tally?.counts).toEqual([{ value: "buy", count: 1187 }]);
    expect(loader.tally?.exact).toBe(true);
    expect(window.calls.filter((one) => one.method === "Facet")).toHaveLength(0);
  });

  it("asks once when the first answer is exact", async () => {
    const window = fakeWindow();
    const loader = new facetLoader("events.event_type");
    const done = loader.load(spec, "", "event_type");
    window.take("Facet").resolve({ counts: [{ value: "buy", count: 3 }], values: 1, exact: true, share: 1 });
    await done;
    expect(loader.tally?.counts).toEqual([{ value: "buy", count: 3 }]);
    expect(window.calls.filter((one) => one.method === "Facet")).toHaveLength(0);
  });

  it("drops the exact answer of a view that a newer one replaced", async () => {
    const window = fakeWindow();
    const loader = new facetLoader("events.event_type");
    void loader.load(spec, "", "event_type");
    window.take("Facet").resolve({ counts: [{ value: "buy", count: 1200 }], values: 1, exact: false, share: 0.01 });
    await settle();
    const staleExact = window.take("Facet");
    const newer = loader.load({ ...spec, table: "other" }, "", "event_type");
    const fresh = window.take("Facet");
    staleExact.resolve({ counts: [{ value: "stale", count: 1 }], values: 1, exact: true, share: 1 });
    fresh.resolve({ counts: [{ value: "fresh", count: 2 }], values: 1, exact: true, share: 1 });
    await newer;
    await settle();
    expect(loader.tally?.counts).toEqual([{ value: "fresh", count: 2 }]);
  });
});
