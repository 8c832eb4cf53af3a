// How many of a card's value rows change in a frame: a new list changes its first rows (a card shows about
// eight) in the frame it arrives, the rest a slice a frame after it. Six cards of 200 values each would
// otherwise hold one frame for a thousand rows made, patched or taken away; each row changed costs the
// frame its own patch and its layout.
export const firstSlice = 10;
export const nextSlice = 40;

type schedule = (step: () => void) => unknown;
const nextFrame: schedule = (step) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(step) : setTimeout(step, 16));

export class rowGrowth {
  #frame = $state(0);
  #list: unknown;
  #waiting = false;
  #stopped = false;

  constructor(readonly schedule: schedule = nextFrame) {}

  // The rows a drawing of `list` may change: the first slice for a list not seen before, else the next.
  // Read where the rows are placed, so that each frame asked for by `more` places them again.
  budget(list: unknown): number {
    void this.#frame;
    if (list === this.#list) return nextSlice;
    this.#list = list;
    return firstSlice;
  }

  // Asks for one more drawing in the next frame.
  more(): void {
    if (this.#waiting || this.#stopped) return;
    this.#waiting = true;
    this.schedule(() => {
      this.#waiting = false;
      if (!this.#stopped) this.#frame++;
    });
  }

  stop(): void {
    this.#stopped = true;
  }
}
