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
});
