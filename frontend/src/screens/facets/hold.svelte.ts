// A pane that keeps its height after one of its items is removed, until the pointer leaves it.
export class holdOnRemove {
  element: HTMLElement | undefined = $state();
  held = $state(false);
  #height = $state(0);

  readonly style = $derived(this.held ? `flex: 0 0 ${this.#height}px` : undefined);

  keep(): void {
    this.#height = this.element?.offsetHeight ?? 0;
    this.held = true;
  }

  release(): void {
    this.held = false;
  }
}
