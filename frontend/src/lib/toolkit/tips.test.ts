// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { $, fixture, leftClick, pointer, withToolkit } from "./testing";
import { chartTip } from "./tips";

withToolkit();

const floating = () => document.querySelector<HTMLElement>(".tip[role=tooltip]");
const shownText = () => (floating()?.hidden === false ? floating()!.textContent : null);
const pinned = () => Array.from(document.querySelectorAll(".tip[data-pinned]"), (tip) => tip.textContent);

function page(): void {
  fixture(`
    <span id="rows" data-tip="rows counted by the server">1,234</span>
    <button id="refresh" data-tip="refresh (r)">↻</button>
    <p id="elsewhere">elsewhere</p>
    <svg id="chart"></svg>`);
}

describe("tips", () => {
  test("show while the pointer is over the element, and go when it leaves", () => {
    page();
    pointer("pointerover", $("#rows"));
    expect(shownText()).toBe("rows counted by the server");
    pointer("pointerout", $("#rows"), { relatedTarget: $("#elsewhere") });
    expect(shownText()).toBe(null);
  });

  test("show while the element has the focus", () => {
    page();
    $("#refresh").focus();
    expect(shownText()).toBe("refresh (r)");
    $("#refresh").blur();
    expect(shownText()).toBe(null);
  });

  test("clicking the element pins a copy that stays until a press elsewhere", () => {
    page();
    pointer("pointerover", $("#rows"));
    leftClick($("#rows"));
    expect(pinned()).toEqual(["rows counted by the server"]);
    pointer("pointerout", $("#rows"), { relatedTarget: $("#elsewhere") });
    expect(pinned()).toEqual(["rows counted by the server"]);
    // A press on the pinned tip itself keeps it.
    pointer("pointerdown", $(".tip[data-pinned]"));
    expect(pinned()).toHaveLength(1);
    pointer("pointerdown", $("#elsewhere"));
    expect(pinned()).toEqual([]);
  });

  test("clicking a control with a tip does not pin it", () => {
    page();
    pointer("pointerover", $("#refresh"));
    leftClick($("#refresh"));
    expect(pinned()).toEqual([]);
  });

  test("tip texts from the server stay text", () => {
    fixture(`<span id="odd"></span>`);
    $("#odd").setAttribute("data-tip", "<img src=x onerror=alert(1)>");
    pointer("pointerover", $("#odd"));
    expect(floating()!.children).toHaveLength(0);
    expect(shownText()).toBe("<img src=x onerror=alert(1)>");
  });
});

describe("chart tips", () => {
  test("follow the pointer with the chart's title and rows, and can be pinned", () => {
    page();
    const chart = $("#chart");
    chartTip(chart, (event) =>
      event.clientX < 100 ? { title: "12:00", rows: [{ color: "rgb(1, 2, 3)", name: "errors", value: "1,204" }] } : null,
    );
    pointer("pointermove", chart, { clientX: 40, clientY: 10 });
    const tip = floating()!;
    expect(tip.hidden).toBe(false);
    expect([tip.style.left, tip.style.top]).toEqual(["52px", "22px"]);
    expect($(".tip-title", tip).textContent).toBe("12:00");
    expect(Array.from(tip.querySelectorAll(".tip-row span"), (part) => part.textContent)).toEqual(["", "errors", "1,204"]);
    expect($<HTMLElement>(".tip-swatch", tip).style.background).toBe("rgb(1, 2, 3)");
    leftClick(chart);
    expect(pinned()).toEqual(["12:00errors1,204"]);
    pointer("pointermove", chart, { clientX: 400, clientY: 10 });
    expect(tip.hidden).toBe(true);
  });
});
