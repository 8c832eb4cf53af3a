// @vitest-environment jsdom
import { describe, expect, it } from "vitest";

import { drawnNode } from "./redraw";

type shape = { tag: string; attrs?: Record<string, string | number | null>; text?: string; children?: shape[] };

// Writes `shapes` into `svg` as a drawing does.
function draw(svg: SVGSVGElement, shapes: shape[]): void {
  const root = drawnNode.root(svg);
  root.attr("width", 100);
  const write = (parent: drawnNode, one: shape) => {
    const node = parent.append(one.tag);
    for (const [name, value] of Object.entries(one.attrs ?? {})) node.attr(name, value);
    if (one.text !== undefined) node.text(one.text);
    one.children?.forEach((child) => write(node, child));
  };
  shapes.forEach((one) => write(root, one));
  root.finish();
}

function fresh(): SVGSVGElement {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("data-kind", "bars");
  document.body.append(svg);
  return svg;
}

const axis = (labels: string[]): shape => ({ tag: "g", attrs: { class: "axis" }, children: labels.map((label, at) => ({ tag: "text", attrs: { x: at * 10 }, text: label })) });

describe("drawnNode", () => {
  it.each([
    { case: "the same drawing again", first: [axis(["a", "b"])], second: [axis(["a", "b"])] },
    { case: "fewer labels", first: [axis(["a", "b", "c"]), { tag: "rect" }], second: [axis(["a"]), { tag: "rect" }] },
    { case: "more labels and another mark", first: [axis(["a"])], second: [axis(["a", "b", "c"]), { tag: "circle", attrs: { r: 3 } }] },
    { case: "other tags in the same places", first: [{ tag: "rect", attrs: { class: "mark", "data-index": 0 } }, { tag: "path", attrs: { d: "M0,0" } }], second: [{ tag: "path", attrs: { d: "M1,1" } }, { tag: "rect", attrs: { x: 2 } }] },
    { case: "an attribute left out or given null", first: [{ tag: "line", attrs: { x1: 1, visibility: "hidden" } }], second: [{ tag: "line", attrs: { x1: 1, visibility: null } }] },
  ])("a redraw leaves what a drawing from scratch makes: $case", ({ first, second }) => {
    const redrawn = fresh();
    draw(redrawn, first);
    draw(redrawn, second);
    const scratch = fresh();
    draw(scratch, second);
    expect(redrawn.outerHTML).toBe(scratch.outerHTML);
  });

  it("keeps the elements it meets again and writes only what changed, leaving the owner's attributes", () => {
    const svg = fresh();
    draw(svg, [axis(["a", "b"]), { tag: "rect", attrs: { height: 5 } }]);
    const before = [...svg.querySelectorAll("*")];
    const written: string[] = [];
    new MutationObserver((records) => records.forEach((one) => written.push(one.attributeName ?? one.type))).observe(svg, { subtree: true, attributes: true, childList: true, characterData: true });
    draw(svg, [axis(["a", "b"]), { tag: "rect", attrs: { height: 7 } }]);
    const after = [...svg.querySelectorAll("*")];
    expect(after.length === before.length && after.every((element, at) => element === before[at])).toBe(true);
    return new Promise<void>((done) =>
      setTimeout(() => {
        expect(written).toEqual(["height"]);
        expect(svg.getAttribute("data-kind")).toBe("bars");
        done();
      }),
    );
  });
});
