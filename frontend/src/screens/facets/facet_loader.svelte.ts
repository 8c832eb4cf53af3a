// The counts of one facet card: each ask replaces the last, and only the latest answer is kept. A first
// answer counted from a spread of a big table's rows is shown, and the exact one asked for at once.
import { call } from "../../lib/bridge";
import { exactly, refinable } from "../../lib/exactness";
import type { Spec, Tally } from "../../lib/records";
import { nextAsk } from "../../lib/state/asks";
import { failures } from "../../lib/state/failures.svelte";
import { noteAnswer } from "../../lib/timing";

export class facetLoader {
  tally: Tally | undefined = $state.raw();
  error = $state("");
  #latest = 0;

  constructor(readonly ref: string) {}

  // The screen is gone: no ask is 0, so every answer still to come is dropped.
  close(): void {
    this.#latest = 0;
  }

  async load(spec: Spec, text: string, label: string): Promise<void> {
    const ask = nextAsk();
    this.#latest = ask;
    const purpose = `facet-${this.ref}`;
    const started = performance.now();
    try {
      const tally = await call<Tally>("Facet", spec, this.ref, text, ask);
      if (ask !== this.#latest) return;
      noteAnswer(`facet answer ${this.ref}`, started);
      this.tally = tally;
      this.error = "";
      failures.clear(purpose);
      if (refinable(tally, spec)) await this.load(exactly(spec), text, label);
    } catch (failure) {
      if (ask !== this.#latest) return;
      this.error = String(failure);
      failures.reportFailure(purpose, `facet ${label} failed: ${failure}`);
    }
  }
}
