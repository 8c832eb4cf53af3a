// Draws into an SVG element again without making it anew: a drawing is written in the same order each
// time, so each element is met where the last drawing made one and is kept when its tag matches; only
// attributes and texts that differ are written, and what this drawing did not write again is taken
// away. A new answer for the same chart then changes a few attributes instead of making every axis
// label, grid line and mark again (each new element costs its style and layout).
const svgNamespace = "http://www.w3.org/2000/svg";

export class drawnNode {
  #children = 0;
  readonly #written = new Set<string>();

  // `met` collects every node of the drawing, for `finishDrawing`.
  private constructor(
    readonly element: Element,
    private readonly met: drawnNode[],
  ) {
    met.push(this);
  }

  // The drawing's root: its own attributes are the owner's, apart from those the drawing writes.
  static root(element: Element): drawnNode {
    return new drawnNode(element, []);
  }

  // The next child, as `tag`.
  append(tag: string): drawnNode {
    const there = this.element.children[this.#children] ?? null;
    let child = there;
    if (!there || there.localName !== tag) {
      child = this.element.ownerDocument.createElementNS(svgNamespace, tag);
      this.element.insertBefore(child, there);
    }
    this.#children++;
    return new drawnNode(child!, this.met);
  }

  // `null` takes the attribute away, as d3's shapes answer for no data.
  attr(name: string, value: string | number | null): this {
    if (value === null) return this;
    const text = String(value);
    if (this.element.getAttribute(name) !== text) this.element.setAttribute(name, text);
    this.#written.add(name);
    return this;
  }

  text(value: string): this {
    if (this.element.textContent !== value) this.element.textContent = value;
    return this;
  }

  node(): Element {
    return this.element;
  }

  // Takes away the children and attributes (below the root) that the drawing did not write again.
  finish(): void {
    const root = this.met[0];
    for (const one of this.met) {
      while (one.element.children.length > one.#children) one.element.lastElementChild!.remove();
      if (one === root) continue;
      for (const name of one.element.getAttributeNames()) {
        if (!one.#written.has(name)) one.element.removeAttribute(name);
      }
    }
  }
}
