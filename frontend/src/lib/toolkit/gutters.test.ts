// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { remText } from "./gutters";
import { $, fixture, pointer, press, recordEvents, withToolkit } from "./testing";

withToolkit();

describe("remText", () => {
  test.each([
    [0, 16, "0.00rem"],
    [200, 16, "12.50rem"],
    [123.456, 16, "7.72rem"],
    [100, 20, "5.00rem"],
  ])("%d px at %d px per rem", (px, root, text) => {
    expect(remText(px, root)).toBe(text);
  });
});

// Two panes side by side in 800 px, the schema pane 200 px wide; jsdom lays nothing out, so the sizes
// are given, and the pane's width follows the basis the gutter sets.
function panes(after = false): { gutter: HTMLElement; pane: HTMLElement } {
  fixture(`
    <div id="row" style="display: flex">
      <aside id="schema"></aside>
      <div role="separator" tabindex="0" aria-orientation="vertical" data-gutter="schema" ${after ? "data-after" : ""}></div>
      <main id="work"></main>
    </div>`);
  const pane = $(after ? "#work" : "#schema");
  Object.defineProperty($("#row"), "clientWidth", { value: 800 });
  pane.getBoundingClientRect = () => ({ width: pane.style.flexBasis ? parseFloat(pane.style.flexBasis) * 16 : 200, height: 0 }) as DOMRect;
  return { gutter: $("[data-gutter]"), pane };
}

// The pane's flex: it may shrink but not grow from its basis (jsdom writes "12.50rem" as "12.5rem").
function basis(pane: HTMLElement): [string, string, number] {
  return [pane.style.flexGrow, pane.style.flexShrink, parseFloat(pane.style.flexBasis)];
}

describe("keys", () => {
  test.each([
    [["ArrowRight"], "13.50rem"],
    [["ArrowRight", "ArrowRight"], "14.50rem"],
    [["ArrowLeft"], "11.50rem"],
    [["ArrowUp"], null],
    [["Home"], "0.00rem"],
    [["Home", "ArrowLeft"], "0.00rem"],
    [["End"], "50.00rem"],
    [["End", "ArrowRight"], "50.00rem"],
  ])("%j", (keys, size) => {
    const resized = recordEvents("resized");
    const { gutter, pane } = panes();
    gutter.focus();
    for (const key of keys) press(key);
    const last = resized.at(-1)?.detail as { size: string } | undefined;
    expect(last?.size ?? null).toBe(size);
    expect(basis(pane)).toEqual(size ? ["0", "1", parseFloat(size)] : ["", "", NaN]);
  });

  test("a gutter that sizes the pane after it moves the other way", () => {
    const resized = recordEvents("resized");
    const { gutter } = panes(true);
    gutter.focus();
    press("ArrowRight");
    expect(resized.map((event) => event.detail)).toEqual([{ size: "11.50rem" }]);
  });
});

describe("dragging", () => {
  test("follows the pointer and reports the size once released", () => {
    const resized = recordEvents("resized");
    const { gutter, pane } = panes();
    pointer("pointerdown", gutter, { clientX: 200, buttons: 1 });
    pointer("pointermove", gutter, { clientX: 260, buttons: 1 });
    pointer("pointermove", gutter, { clientX: 300, buttons: 1 });
    expect(resized).toEqual([]);
    expect(basis(pane)).toEqual(["0", "1", 18.75]);
    pointer("pointerup", gutter, { clientX: 300 });
    expect(resized.map((event) => event.detail)).toEqual([{ size: "18.75rem" }]);
  });

  test("stays within the room", () => {
    const resized = recordEvents("resized");
    const { gutter } = panes();
    pointer("pointerdown", gutter, { clientX: 200, buttons: 1 });
    pointer("pointermove", gutter, { clientX: -500, buttons: 1 });
    pointer("pointerup", gutter);
    pointer("pointerdown", gutter, { clientX: 0, buttons: 1 });
    pointer("pointermove", gutter, { clientX: 5000, buttons: 1 });
    pointer("pointerup", gutter);
    expect(resized.map((event) => event.detail)).toEqual([{ size: "0.00rem" }, { size: "50.00rem" }]);
  });
});

describe("the share while focused", () => {
  test("shows the pane's share of the room in percent, and goes with the focus", () => {
    const { gutter } = panes();
    gutter.focus();
    expect(gutter.getAttribute("data-share")).toBe("25%");
    press("End");
    expect(gutter.getAttribute("data-share")).toBe("100%");
    expect(gutter.getAttribute("aria-valuenow")).toBe("100");
    gutter.blur();
    expect(gutter.hasAttribute("data-share")).toBe(false);
  });
});
