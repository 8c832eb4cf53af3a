// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";

import type { cell } from "../../lib/records";
import { gridRows, type gridColumn } from "./grid_rows";

const columns: gridColumn[] = [
  { kind: "number", label: "amount" },
  { kind: "text", label: "name" },
  { kind: "number", label: "user_id" },
];
const answer = (from: number, count: number, name = "n"): cell[][] =>
  Array.from({ length: count }, (_, at) => [String((from + at) * 1000), `${name}${from + at}`, String(from + at)]);

// A grid body as the page draws it: the gap row above the window and the end gap below it.
let body: HTMLTableSectionElement;
let endGap: HTMLTableRowElement;
beforeEach(() => {
  const table = document.createElement("table");
  body = table.createTBody();
  const top = body.insertRow();
  top.id = "top";
  endGap = body.insertRow();
  endGap.id = "end";
  for (const gap of [top, endGap]) gap.setAttribute("data-gap", "");
  document.body.replaceChildren(table);
});

const drawn = () => [...body.querySelectorAll<HTMLTableRowElement>("tr[data-row]")];
const texts = () => drawn().map((row) => [...row.cells].map((one) => one.textContent));

// Every cell whose text or look was written, as "row:column", from the records of an observer.
function writtenCells(records: MutationRecord[]): string[] {
  const cells = new Set<string>();
  for (const record of records) {
    const element = record.target instanceof Element ? record.target : record.target.parentElement!;
    const cellElement = element.closest("td");
    if (cellElement) cells.add(`${cellElement.parentElement!.getAttribute("data-row")}:${cellElement.getAttribute("data-col")}`);
  }
  return [...cells].sort();
}

function watch(): MutationObserver {
  const observer = new MutationObserver(() => {});
  observer.observe(body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["class"] });
  return observer;
}

describe("grid rows drawn by hand", () => {
  it("draws the window's rows between the gap rows with their texts, looks, indexes and the cursor", () => {
    const rows = new gridRows();
    rows.draw([["1234567", "", "42"], [null, "x", "1234567"], ["5", "y", "6"]], 1, 9, columns, 2, endGap);
    expect([...body.children].map((row) => row.id || row.getAttribute("data-row"))).toEqual(["top", "1", "2", "end"]);
    expect(texts()).toEqual([
      ["NULL", "x", "1234567"],
      ["5", "y", "6"],
    ]);
    const [first, second] = drawn();
    expect([...first.cells].map((one) => one.className)).toEqual(["faint numeric", "code", "code numeric"]);
    expect([...first.cells].map((one) => one.getAttribute("data-col"))).toEqual(["0", "1", "2"]);
    expect([first.getAttribute("data-index"), first.tabIndex, first.getAttribute("aria-current")]).toEqual(["1", -1, null]);
    expect(second.getAttribute("aria-current")).toBe("true");

    rows.draw([["1234567", "", "42"]], 0, 1, columns, null, endGap);
    expect(texts()).toEqual([["1,234,567", "-", "42"]]);
    expect(drawn()[0].cells[1].className).toBe("faint");
    expect(drawn()[0].hasAttribute("aria-current")).toBe(false);
  });

  it("scrolling keeps the elements of rows still in view untouched and lends those scrolled out to the rows scrolled in", () => {
    const rows = new gridRows();
    const loaded = answer(0, 20);
    rows.draw(loaded, 0, 6, columns, null, endGap);
    const before = drawn();
    const observer = watch();
    rows.draw(loaded, 2, 8, columns, null, endGap);
    const records = observer.takeRecords();
    expect(drawn().map((row) => row.getAttribute("data-row"))).toEqual(["2", "3", "4", "5", "6", "7"]);
    expect(texts().map((row) => row[1])).toEqual(["n2", "n3", "n4", "n5", "n6", "n7"]);
    expect(new Set(drawn())).toEqual(new Set(before));
    expect(drawn().slice(0, 4)).toEqual(before.slice(2));
    expect(writtenCells(records)).toEqual(["6:0", "6:1", "6:2", "7:0", "7:1", "7:2"]);
  });

  it("a new answer writes only the cells that differ", () => {
    const rows = new gridRows();
    rows.draw(answer(0, 4), 0, 4, columns, null, endGap);
    const next = answer(0, 4);
    next[1][1] = "changed";
    next[3][0] = null;
    const observer = watch();
    rows.draw(next, 0, 4, columns, null, endGap);
    expect(writtenCells(observer.takeRecords())).toEqual(["1:1", "3:0"]);
    expect(texts()[3][0]).toBe("NULL");
    expect(drawn()[3].cells[0].className).toBe("faint numeric");
  });

  it("the focused row leaves as itself instead of showing a row scrolled in", () => {
    const rows = new gridRows();
    const loaded = answer(0, 20);
    rows.draw(loaded, 0, 5, columns, null, endGap);
    const focused = drawn()[0];
    focused.focus();
    rows.draw(loaded, 3, 8, columns, null, endGap);
    expect(focused.isConnected).toBe(false);
    expect(focused.getAttribute("data-row")).toBe("0");
    expect(drawn().map((row) => row.getAttribute("data-row"))).toEqual(["3", "4", "5", "6", "7"]);
  });

  it("fills only the cells of the columns shown, and fills the others as they come into view", () => {
    const rows = new gridRows();
    const loaded = answer(0, 3);
    rows.draw(loaded, 0, 3, columns, null, endGap, { from: 1, to: 2 });
    expect(texts()).toEqual([
      ["", "n0", ""],
      ["", "n1", ""],
      ["", "n2", ""],
    ]);
    expect(drawn()[0].cells[0].className).toBe("");
    const observer = watch();
    rows.draw(loaded, 0, 3, columns, null, endGap, { from: 0, to: 2 });
    expect(writtenCells(observer.takeRecords())).toEqual(["0:0", "1:0", "2:0"]);
    expect(texts()[2]).toEqual(["2,000", "n2", ""]);
    expect(drawn()[2].cells[0].className).toBe("code numeric");
  });

  it("other columns remake every row, a window past the loaded rows stops at the last, and clear takes them all", () => {
    const rows = new gridRows();
    rows.draw(answer(0, 3), 0, 3, columns, null, endGap);
    const old = drawn();
    rows.draw([["a", "b"], ["c", "d"]], 0, 10, [{ kind: "text", label: "x" }, { kind: "text", label: "y" }], null, endGap);
    expect(texts()).toEqual([
      ["a", "b"],
      ["c", "d"],
    ]);
    expect(old.some((row) => row.isConnected)).toBe(false);
    rows.clear();
    expect(drawn()).toEqual([]);
    expect(body.children.length).toBe(2);
  });
});
