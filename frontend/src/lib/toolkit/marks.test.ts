// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { $, drag, fixture, leftClick, pointer, press, recordEvents, withToolkit, type modifiers } from "./testing";

withToolkit();

// Six rows a to f, with a group row and the empty-message row that never take marks.
function table(id = "rows"): HTMLTableRowElement[] {
  fixture(`
    <div class="scroll" style="overflow: auto">
      <table id="${id}">
        <thead><tr><th>name</th></tr></thead>
        <tbody>
          <tr data-group><td>group</td></tr>
          ${["a", "b", "c", "d", "e", "f"].map((name) => `<tr><td>${name}</td><td><button>open</button></td></tr>`).join("")}
          <tr data-empty hidden><td>no rows</td></tr>
        </tbody>
      </table>
    </div>`);
  return Array.from(document.querySelectorAll<HTMLTableRowElement>(`#${id} tbody tr:not([data-group]):not([data-empty])`));
}

function marked(id = "rows"): string {
  return Array.from(document.querySelectorAll<HTMLTableRowElement>(`#${id} tbody tr[data-marked]`), (row) => row.cells[0].textContent).join("");
}

type step = [row: number, held: modifiers];

// The scroll area's client size, which jsdom leaves at 0 (so no press would land inside it).
function sizeScrollArea(): HTMLElement {
  const area = $(".scroll");
  Object.defineProperty(area, "clientWidth", { value: 400 });
  Object.defineProperty(area, "clientHeight", { value: 300 });
  return area;
}

describe("presses", () => {
  // Each case: presses (row, modifiers) in order, then the rows marked.
  test.each([
    ["a press marks that row alone", [[2, {}]], "c"],
    ["a press on another row moves the mark", [[2, {}], [4, {}]], "e"],
    ["Control toggles rows on", [[1, {}], [3, { ctrl: true }], [5, { ctrl: true }]], "bdf"],
    ["Control toggles a row off", [[1, {}], [3, { ctrl: true }], [1, { ctrl: true }]], "d"],
    ["Meta toggles like Control", [[1, {}], [3, { meta: true }]], "bd"],
    ["Shift marks from the anchor", [[1, {}], [4, { shift: true }]], "bcde"],
    ["Shift reaches backwards too", [[4, {}], [1, { shift: true }]], "bcde"],
    ["Shift with no earlier press marks from the first row", [[3, { shift: true }]], "abcd"],
    ["Shift replaces the marks from the same anchor", [[2, {}], [5, { shift: true }], [0, { shift: true }]], "abc"],
    ["the anchor is the last press without Shift", [[0, {}], [3, { ctrl: true }], [5, { shift: true }]], "def"],
    ["Shift+Control adds the span when the anchor is marked", [[0, {}], [3, { ctrl: true }], [5, { shift: true, ctrl: true }]], "adef"],
    ["Shift+Control removes the span when the anchor is not", [[0, {}], [5, { shift: true }], [3, { ctrl: true }], [1, { shift: true, ctrl: true }]], "aef"],
  ] as [string, step[], string][])("%s", (_, steps, expected) => {
    const rows = table();
    for (const [row, held] of steps) leftClick(rows[row].cells[0], held);
    expect(marked()).toBe(expected);
  });

  test("a press on a marked row narrows the marks to it on release", () => {
    const rows = table();
    leftClick(rows[1].cells[0]);
    leftClick(rows[3].cells[0], { shift: true });
    pointer("pointerdown", rows[2].cells[0], { buttons: 1 });
    expect(marked()).toBe("bcd");
    pointer("pointerup", rows[2].cells[0]);
    expect(marked()).toBe("c");
  });

  test.each([
    ["a button", "button"],
    ["a link", "a"],
    ["a form field", "input"],
    ["a label", "label"],
  ])("a press on %s in a row is left alone", (_, css) => {
    fixture(`<table><tbody><tr id="row"><td><button>x</button><a href="#x">x</a><input><label>x</label></td></tr></tbody></table>`);
    leftClick($(`#row ${css}`));
    expect($("#row").hasAttribute("data-marked")).toBe(false);
  });

  test("group rows, expandable rows and presses of other buttons do not mark", () => {
    table();
    fixture(`<table id="tree"><tbody><tr aria-expanded="false" id="open"><td>db</td></tr></tbody></table>`);
    leftClick($("#rows tr[data-group] td"));
    leftClick($("#open td"));
    pointer("pointerdown", $("#rows tbody tr:nth-child(2) td"), { button: 2, buttons: 2 });
    expect(document.querySelectorAll("[data-marked]")).toHaveLength(0);
  });
});

describe("bands", () => {
  test.each([
    ["dragging marks the band from the pressed row", [], 1, [2, 3], {}, "bcd"],
    ["dragging back shrinks the band", [], 1, [2, 3, 2], {}, "bc"],
    ["dragging upwards", [], 4, [3, 2], {}, "cde"],
    ["Control adds the band to the marks", [[5, {}]], 0, [1], { ctrl: true }, "abf"],
    ["Control from a marked row removes the band", [[0, {}], [3, { shift: true }]], 1, [2], { ctrl: true }, "ad"],
    ["Shift drags from the anchor", [[0, {}]], 2, [3], { shift: true }, "abcd"],
    ["Shift+Control adds from the anchor", [[5, {}], [0, { ctrl: true }]], 1, [2], { shift: true, ctrl: true }, "abcf"],
  ] as [string, step[], number, number[], modifiers, string][])("%s", (_, before, from, over, held, expected) => {
    const rows = table();
    for (const [row, keys] of before) leftClick(rows[row].cells[0], keys);
    drag(rows[from].cells[0], over.map((row) => rows[row].cells[0]), held);
    expect(marked()).toBe(expected);
  });

  test("dragging below the last row reaches the end", () => {
    const rows = table();
    // jsdom lays nothing out: every row ends at 0, so any pointer below 0 is past the last row.
    drag(rows[3].cells[0], [$(".scroll")], {}, 5);
    expect(marked()).toBe("def");
  });

  test("a release without moving on a marked row after a drag elsewhere keeps the band", () => {
    const rows = table();
    leftClick(rows[1].cells[0]);
    drag(rows[1].cells[0], [rows[2].cells[0], rows[1].cells[0]]);
    expect(marked()).toBe("b");
    leftClick(rows[4].cells[0], { shift: true });
    drag(rows[2].cells[0], [rows[3].cells[0]]);
    expect(marked()).toBe("cd");
  });

  test("a press in the empty area clears the marks, and a drag from there marks up from the end", () => {
    const rows = table();
    leftClick(rows[1].cells[0]);
    pointer("pointerdown", sizeScrollArea(), { buttons: 1, clientX: 10, clientY: 250 });
    expect(marked()).toBe("");
    pointer("pointermove", rows[3].cells[0], { buttons: 1 });
    pointer("pointerup", rows[3].cells[0]);
    expect(marked()).toBe("def");
  });

  test("a press on the scroll bar, outside the client area, is left alone", () => {
    const rows = table();
    leftClick(rows[1].cells[0]);
    pointer("pointerdown", sizeScrollArea(), { buttons: 1, clientX: 405, clientY: 10 });
    expect(marked()).toBe("b");
  });

  test("a Control press in the empty area keeps the marks and adds the band", () => {
    const rows = table();
    leftClick(rows[0].cells[0]);
    drag(sizeScrollArea(), [rows[4].cells[0]], { ctrl: true });
    expect(marked()).toBe("aef");
  });
});

describe("tables together", () => {
  test("marking rows of one table clears the marks of the other", () => {
    const first = table("first");
    const second = table("second");
    leftClick(first[0].cells[0]);
    leftClick(second[1].cells[0]);
    expect([marked("first"), marked("second")]).toEqual(["", "b"]);
  });

  test("Control+a marks every row of the table that holds marks", () => {
    table("first");
    const second = table("second");
    leftClick(second[2].cells[0]);
    document.body.focus();
    expect(press("a", { ctrl: true })).toBe(false);
    expect([marked("first"), marked("second")]).toEqual(["", "abcdef"]);
  });

  test("Control+a in a text field or with no marks is the platform's", () => {
    const rows = table();
    fixture(`<input id="box">`);
    expect(press("a", { ctrl: true })).toBe(true);
    leftClick(rows[0].cells[0]);
    $("#box").focus();
    expect(press("a", { ctrl: true })).toBe(true);
    expect(marked()).toBe("a");
  });

  test("rows hidden by a filter are not counted and not marked by Control+a", () => {
    const rows = table();
    rows[1].hidden = true;
    leftClick(rows[0].cells[0]);
    leftClick(rows[3].cells[0], { shift: true });
    expect(marked()).toBe("acd");
    document.body.focus();
    press("a", { ctrl: true });
    expect(marked()).toBe("acdef");
  });
});

describe("the mark event", () => {
  test("tells the marked rows and their positions, once per change", () => {
    const events = recordEvents("mark");
    const rows = table();
    leftClick(rows[1].cells[0]);
    leftClick(rows[3].cells[0], { shift: true });
    // Pressing the same marks again changes nothing.
    pointer("pointerdown", rows[3].cells[0], { shift: true, buttons: 1 });
    pointer("pointerup", rows[3].cells[0], { shift: true });
    expect(events.map((event) => (event.detail as { indexes: number[] }).indexes)).toEqual([[1], [1, 2, 3]]);
    const last = events[1].detail as { rows: Element[] };
    expect(last.rows).toEqual([rows[1], rows[2], rows[3]]);
    expect(events.every((event) => event.target === $("#rows"))).toBe(true);
  });

  test("clearing the other table's marks tells that table", () => {
    const events = recordEvents("mark");
    const first = table("first");
    const second = table("second");
    leftClick(first[0].cells[0]);
    leftClick(second[0].cells[0]);
    expect(events.map((event) => [event.target.id, (event.detail as { indexes: number[] }).indexes])).toEqual([
      ["first", [0]],
      ["second", [0]],
      ["first", []],
    ]);
  });
});
