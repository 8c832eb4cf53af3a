// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { $, fixture, pointer, press, recordEvents, withToolkit } from "./testing";

withToolkit();

// A card of five values; b is picked in, d picked out.
function card(): HTMLTableRowElement[] {
  fixture(`
    <section data-facet-card>
      <input type="search">
      <table><tbody>
        <tr data-facet tabindex="-1"><td>Alpha</td><td>10</td></tr>
        <tr data-facet tabindex="-1" data-state="in"><td>Beta</td><td>8</td></tr>
        <tr data-facet tabindex="-1"><td>alphabet</td><td>5</td></tr>
        <tr data-facet tabindex="-1" data-state="out"><td>Delta</td><td>3</td></tr>
        <tr data-facet tabindex="-1"><td>Gamma</td><td>1 alpha</td></tr>
      </tbody></table>
    </section>`);
  return Array.from(document.querySelectorAll<HTMLTableRowElement>("tr[data-facet]"));
}

function requests(events: { target: Element; detail: unknown }[]): [string, unknown][] {
  return events.map((event) => [(event.target as HTMLTableRowElement).cells[0].textContent!, (event.detail as { state: unknown }).state]);
}

describe("requests", () => {
  test.each([
    ["a press on a row asks for in", 0, [["Alpha", "in"]]],
    ["a press on an in row asks for neither", 1, [["Beta", null]]],
    ["a press on an out row asks for in", 3, [["Delta", "in"]]],
  ])("%s", (_, row, expected) => {
    const events = recordEvents("facet");
    const rows = card();
    pointer("pointerdown", rows[row].cells[0], { buttons: 1 });
    pointer("pointerup", rows[row].cells[0]);
    expect(requests(events)).toEqual(expected);
  });

  test("dragging asks the same of every row passed whose pick would change", () => {
    const events = recordEvents("facet");
    const rows = card();
    pointer("pointerdown", rows[0].cells[0], { buttons: 1 });
    for (const row of [rows[1], rows[2], rows[2], rows[3]]) pointer("pointermove", row.cells[1], { buttons: 1 });
    pointer("pointerup", rows[3]);
    // Beta is in already; Gamma was never passed.
    expect(requests(events)).toEqual([
      ["Alpha", "in"],
      ["alphabet", "in"],
      ["Delta", "in"],
    ]);
  });

  test("moving without the button held asks nothing more", () => {
    const events = recordEvents("facet");
    const rows = card();
    pointer("pointerdown", rows[1].cells[0], { buttons: 1 });
    pointer("pointermove", rows[2].cells[0], { buttons: 0 });
    pointer("pointermove", rows[3].cells[0], { buttons: 1 });
    expect(requests(events)).toEqual([["Beta", null]]);
  });

  test.each([
    ["a right click asks for out", 0, [["Alpha", "out"]]],
    ["a right click on an out row asks for neither", 3, [["Delta", null]]],
  ])("%s", (_, row, expected) => {
    const events = recordEvents("facet");
    const rows = card();
    const untouched = pointer("contextmenu", rows[row].cells[0], { button: 2 });
    expect(untouched).toBe(false);
    expect(requests(events)).toEqual(expected);
  });

  test.each([" ", "Enter"])("%j on a focused row asks like a press", (key) => {
    const events = recordEvents("facet");
    const rows = card();
    rows[0].focus();
    expect(press(key)).toBe(false);
    rows[1].focus();
    press(key);
    expect(requests(events)).toEqual([
      ["Alpha", "in"],
      ["Beta", null],
    ]);
  });
});

describe("the card's text box", () => {
  function search(text: string): void {
    const box = $<HTMLInputElement>("[data-facet-card] input");
    box.value = text;
    box.dispatchEvent(new Event("input", { bubbles: true }));
  }
  const shown = () => Array.from(document.querySelectorAll<HTMLTableRowElement>("tr[data-facet]:not([hidden])"), (row) => row.cells[0].textContent);

  test.each([
    ["alpha", ["Alpha", "alphabet"]],
    ["ALPHA", ["Alpha", "alphabet"]],
    ["ta", ["Beta", "Delta"]],
    ["zzz", []],
    ["", ["Alpha", "Beta", "alphabet", "Delta", "Gamma"]],
  ])("%j hides the rows whose first text does not hold it", (text, expected) => {
    card();
    search(text);
    expect(shown()).toEqual(expected);
  });

  test("hidden rows take no part in dragging", () => {
    const events = recordEvents("facet");
    const rows = card();
    search("a");
    search("alpha");
    pointer("pointerdown", rows[0].cells[0], { buttons: 1 });
    pointer("pointermove", rows[1].cells[0], { buttons: 1 });
    pointer("pointermove", rows[2].cells[0], { buttons: 1 });
    expect(requests(events)).toEqual([
      ["Alpha", "in"],
      ["alphabet", "in"],
    ]);
  });

  test("rows drawn after a search follow it", async () => {
    card();
    search("gam");
    const row = document.createElement("tr");
    row.setAttribute("data-facet", "");
    row.innerHTML = "<td>Epsilon</td><td>2</td>";
    $("[data-facet-card] tbody").append(row);
    await new Promise((done) => setTimeout(done, 0));
    expect(shown()).toEqual(["Gamma"]);
  });
});
