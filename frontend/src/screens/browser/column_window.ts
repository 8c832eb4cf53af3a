// The grid's columns in view: a wide table lays out the text of every filled cell with each answer, so
// the grid fills only the cells of the columns in view and a quarter of the view's width either side of
// it; the others stay empty until scrolling brings them near (a scroll fills them before it is drawn).

// Columns from..to-1.
export interface columnSpan {
  from: number;
  to: number;
}

export interface columnEdge {
  left: number;
  right: number;
}

// The columns that reach into the area's width around `scrollLeft`, widened by a quarter of that width
// either side; every column when the area has no width yet.
export function columnsInView(edges: readonly columnEdge[], scrollLeft: number, width: number): columnSpan {
  const margin = width / 4;
  const low = scrollLeft - margin;
  const high = scrollLeft + width + margin;
  let from = edges.findIndex((edge) => edge.right > low);
  if (from < 0) from = edges.length;
  let to = from;
  while (to < edges.length && edges[to].left < high) to++;
  return width > 0 ? { from, to } : { from: 0, to: edges.length };
}

// Follows `area`'s horizontal scroll and size and the header cells' sizes, and reports the columns in
// view whenever they change.
export class columnWindow {
  #edges: columnEdge[] = [];
  #heads: HTMLElement[] = [];
  #span: columnSpan | undefined;
  readonly #sizes: ResizeObserver | undefined;
  readonly #scrolled = () => this.#report();

  constructor(
    private readonly area: HTMLElement,
    private readonly onchange: (span: columnSpan) => void,
  ) {
    const view = area.ownerDocument.defaultView;
    // Sizes are read once laid out: a header cell's size tells where every column after it starts.
    this.#sizes = view?.ResizeObserver ? new view.ResizeObserver(() => this.#measure()) : undefined;
    this.#sizes?.observe(area);
    area.addEventListener("scroll", this.#scrolled, { passive: true });
  }

  // The header cells, one per column, in order. Other columns are all filled until they are laid out
  // and measured: a column put among the others moves the ones after it without changing their size.
  follow(heads: readonly HTMLElement[]): void {
    if (heads.length === this.#heads.length && heads.every((head, at) => head === this.#heads[at])) return;
    for (const head of this.#heads) this.#sizes?.unobserve(head);
    this.#heads = [...heads];
    for (const head of heads) this.#sizes?.observe(head);
    this.#edges = [];
    this.#span = { from: 0, to: heads.length };
    this.onchange(this.#span);
  }

  destroy(): void {
    this.#sizes?.disconnect();
    this.area.removeEventListener("scroll", this.#scrolled);
  }

  #measure(): void {
    this.#edges = this.#heads.map((head) => ({ left: head.offsetLeft, right: head.offsetLeft + head.offsetWidth }));
    this.#report();
  }

  #report(): void {
    if (this.#edges.length === 0) return;
    const span = columnsInView(this.#edges, this.area.scrollLeft, this.area.clientWidth);
    if (span.from === this.#span?.from && span.to === this.#span.to) return;
    this.#span = span;
    this.onchange(span);
  }
}
