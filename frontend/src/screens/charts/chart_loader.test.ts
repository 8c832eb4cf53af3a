import { afterEach, describe, expect, it } from "vitest";

import { chartLoader } from "./chart_loader.svelte";
import { useBridge } from "../../lib/bridge";
import type { ChartSpec, Plot, Spec } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";

const spec = { server: "local" } as Spec;
const chart: ChartSpec = { id: "c1", x: "events.ts", measures: [{ fn: "count", ref: "" }], split: "", period: "" };

function plot(label: string): Plot {
  return { kind: "time", bucket: "1h", labels: [label], series: [{ name: "count", values: [1] }] };
}

// A bridge whose `Chart` answers only when the test settles it, in any order.
function heldCharts() {
  const pending: { resolve: (plot: Plot) => void; reject: (text: string) => void }[] = [];
  useBridge({
    app: { Chart: () => new Promise((resolve, reject) => pending.push({ resolve, reject })) },
    shell: { setClipboardText: async () => true },
  });
  return pending;
}

afterEach(() => useBridge(undefined));

describe("chart loader", () => {
  it("drops an older answer that arrives after a newer one", async () => {
    const pending = heldCharts();
    const loader = new chartLoader();
    const older = loader.load(spec, chart, "ts");
    const newer = loader.load(spec, chart, "ts");
    pending[1].resolve(plot("new"));
    await newer;
    pending[0].resolve(plot("old"));
    await older;
    expect(loader.plot?.labels).toEqual(["new"]);
    expect(loader.loading).toBe(false);
  });

  it("drops an older failure and reports the latest one", async () => {
    const pending = heldCharts();
    const loader = new chartLoader();
    const older = loader.load(spec, chart, "ts");
    const newer = loader.load(spec, chart, "ts");
    pending[0].reject("stale");
    await older;
    expect(loader.error).toBe("");
    pending[1].reject("no such column");
    await newer;
    expect(loader.error).toBe("chart failed: no such column");
    expect(failures.failures["chart-c1"]).toBe("chart of ts failed: no such column");
  });

  it("drops every answer once its box is gone", async () => {
    const pending = heldCharts();
    const loader = new chartLoader();
    failures.alert = undefined;
    const gone = loader.load(spec, chart, "ts");
    loader.close();
    pending[0].reject("cancelled by a newer ask");
    await gone;
    expect(failures.alert).toBeUndefined();
    expect(loader.error).toBe("");
  });

  it("keeps a plot cut at the read limit without asking again", async () => {
    const pending = heldCharts();
    const loader = new chartLoader();
    const done = loader.load(spec, chart, "ts");
    pending[0].resolve({ ...plot("cut"), exact: false, share: 0, cut: true });
    await done;
    expect(loader.plot?.cut).toBe(true);
    expect(pending).toHaveLength(1);
  });
});
