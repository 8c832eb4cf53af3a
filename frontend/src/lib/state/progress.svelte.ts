// The asks that run now, and what their servers report while the page waits: an ask that runs longer than
// `longAfter` shows its progress, asked of the backend every `pollEvery` for as long as one such ask runs.
import { call, watchCalls } from "../bridge";
import type { Progress } from "../records";
import { progressText, purposeOf, runningText } from "./ask_progress";

export const longAfter = 300;
export const pollEvery = 300;

interface runningAsk {
  purpose: string;
  long: boolean;
}

class askProgress {
  // By the order of starting; a purpose may run twice while a superseded call still settles.
  #asks = $state.raw(new Map<number, runningAsk>());
  #reports = $state.raw(new Map<string, Progress>());
  #started = 0;
  #polling = false;

  // Notes a call of `purpose` that starts now; the answer notes that it has settled.
  begin(purpose: string): () => void {
    const id = ++this.#started;
    this.#asks = new Map(this.#asks).set(id, { purpose, long: false });
    const timer = setTimeout(() => this.#lengthen(id), longAfter);
    return () => {
      clearTimeout(timer);
      const asks = new Map(this.#asks);
      asks.delete(id);
      this.#asks = asks;
      if (this.long.length === 0) this.#reports = new Map();
    };
  }

  // The purposes of the asks that have run long, in the order they started.
  get long(): string[] {
    return [...this.#asks.values()].filter((ask) => ask.long).map((ask) => ask.purpose);
  }

  // What the status bar's running indicator says of the long asks ("querying" when there is none).
  get running(): string {
    return runningText(this.long);
  }

  // What a long ask of `purpose` shows where its answer will appear; undefined while none runs long.
  shown(purpose: string): ReturnType<typeof progressText> | undefined {
    if (!this.long.includes(purpose)) return undefined;
    return progressText(this.#reports.get(purpose));
  }

  #lengthen(id: number): void {
    const ask = this.#asks.get(id);
    if (!ask) return;
    this.#asks = new Map(this.#asks).set(id, { ...ask, long: true });
    void this.#poll();
  }

  // Asks for the progress of every running ask until no long one is left; one request at a time.
  async #poll(): Promise<void> {
    if (this.#polling) return;
    this.#polling = true;
    try {
      while (this.long.length > 0) {
        try {
          const reports = (await call<Progress[] | null>("Progress")) ?? [];
          if (this.long.length > 0) this.#reports = new Map(reports.map((report) => [report.purpose, report]));
        } catch {
          // An older backend without progress: the asks show that they run, without numbers.
        }
        await new Promise((resolve) => setTimeout(resolve, pollEvery));
      }
    } finally {
      this.#polling = false;
    }
  }
}

export const progress = new askProgress();

watchCalls((method, args) => {
  const purpose = purposeOf(method, args);
  return purpose === undefined ? undefined : progress.begin(purpose);
});
