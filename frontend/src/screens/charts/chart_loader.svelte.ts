// The plot of one chart box: only the answer of the latest ask is kept, the others are dropped. A first
// plot counted from a spread of a big table's rows is drawn, and the exact one asked for at once.
import { call } from "../../lib/bridge";
import { exactly, refinable } from "../../lib/exactness";
import type { ChartSpec, Plot, Spec } from "../../lib/records";
import { nextAsk } from "../../lib/state/asks";
import { failures } from "../../lib/state/failures.svelte";
import { noteAnswer } from "../../lib/timing";
import { items } from "../../lib/records";

export class chartLoader {
  plot: Plot | undefined = $state.raw();
  error = $state("");
  loading = $state(false);
  #latest = 0;

  // The screen is gone: no ask is 0, so every answer still to come is dropped.
  close(): void {
    this.#latest = 0;
  }

  async load(spec: Spec, chart: ChartSpec, axisLabel: string): Promise<void> {
    const ask = nextAsk();
    this.#latest = ask;
    this.loading = true;
    const purpose = `chart-${chart.id}`;
    const started = performance.now();
    try {
      const plot = await call<Plot>("Chart", spec, chart, ask);
      if (ask !== this.#latest) return;
      noteAnswer(`chart answer ${chart.id}`, started);
      this.plot = plot;
      this.error = "";
      const ms = Math.round(performance.now() - started);
      failures.reportSuccess(purpose, `chart of ${axisLabel}: ${items(plot.labels).length} buckets in ${ms}ms`);
      if (refinable(plot, spec)) await this.load(exactly(spec), chart, axisLabel);
    } catch (failure) {
      if (ask !== this.#latest) return;
      this.plot = undefined;
      this.error = `chart failed: ${failure}`;
      failures.reportFailure(purpose, `chart of ${axisLabel} failed: ${failure}`);
    } finally {
      if (ask === this.#latest) this.loading = false;
    }
  }
}
