// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";

import { rowSlots } from "./row_slots";
import type { treeRow } from "./schema_tree";
import { tableRows } from "./table_rows";

const tableRow = (name: string, rows: number | null = 5): treeRow => ({
  kind: "table",
  key: `local/demo/${name}`,
  server: "local",
  level: 3,
  table: { database: "demo", name, engine: "View", rows, bytes: rows === null ? null : 2048 },
});
const databaseRow = (database: string): treeRow => ({ kind: "database", key: `local/${database}`, server: "local", database, expanded: true, tables: 1, bytes: 0 });

// A tree body as the panel draws it: a gap row, the page's own rows for the window, and the end gap.
let body: HTMLTableSectionElement;
let end: HTMLTableRowElement;
beforeEach(() => {
  const table = document.createElement("table");
  body = table.createTBody();
  const top = body.insertRow();
  end = body.insertRow();
  end.id = "end";
  for (const gap of [top, end]) gap.setAttribute("data-gap", "");
  document.body.replaceChildren(table);
});

// Draws `rows` as the window from `start` the way the panel does: the page keeps its own rows for what
// is not a table (adding new ones before the end gap, as a keyed list may), then the table rows are drawn
// around them.
function drawWindow(tables: tableRows, slots: rowSlots, tree: treeRow[], start: number, count: number, selected?: string) {
  const placed = slots.place(tree.slice(start, start + count), tree);
  const pageRows = new Map([...body.querySelectorAll("tr[data-page]")].map((element) => [element.getAttribute("data-page"), element]));
  placed.forEach(({ row }, at) => {
    if (row.kind === "table") return;
    const element = pageRows.get(row.key) ?? document.createElement("tr");
    pageRows.delete(row.key);
    element.setAttribute("data-page", row.key);
    element.setAttribute("data-index", String(start + at));
    if (!element.parentNode) end.before(element);
  });
  pageRows.forEach((element) => element.remove());
  tables.draw(body, placed, start, selected, end);
}

// Each row of the body: a table's name, or the page row's key in brackets.
const shownOrder = () =>
  [...body.children].flatMap((row) => (row.hasAttribute("data-gap") ? [] : [row.getAttribute("data-page") ? `[${row.getAttribute("data-page")}]` : row.cells[0].textContent]));

describe("table rows drawn by hand", () => {
  it("draws each table row with its cells and attributes between the page's own rows, in tree order", () => {
    const tables = new tableRows();
    const tree = [databaseRow("demo"), tableRow("events"), tableRow("users", null), databaseRow("other"), tableRow("z")];
    drawWindow(tables, new rowSlots(), tree, 0, 5, "local/demo/users");
    expect(shownOrder()).toEqual(["[local/demo]", "events", "users", "[local/other]", "z"]);
    const users = body.querySelector<HTMLTableRowElement>("tr[data-key='local/demo/users']")!;
    expect([...users.cells].map((cell) => cell.textContent)).toEqual(["users", "view", ""]);
    expect(users.cells[1].classList.contains("faint")).toBe(true);
    expect(users.getAttribute("data-index")).toBe("2");
    expect(users.getAttribute("aria-level")).toBe("3");
    expect(users.getAttribute("aria-selected")).toBe("true");
    expect(users.getAttribute("data-menu")).toBe("schema-table-menu");
    const events = body.querySelector<HTMLTableRowElement>("tr[data-key='local/demo/events']")!;
    expect(events.getAttribute("aria-selected")).toBe("false");
    expect(events.cells[1].classList.contains("faint")).toBe(false);
    expect(tables.rowOf(events.cells[0])?.table.name).toBe("events");
    expect(tables.rowOf(body.querySelector("[data-page]"))).toBeUndefined();
  });

  it("patches the drawn elements in place when the filter changes the tables, moving none", () => {
    const tables = new tableRows();
    const slots = new rowSlots();
    drawWindow(tables, slots, [databaseRow("demo"), ...["a", "b", "c"].map((name) => tableRow(name))], 0, 4);
    const before = [...body.querySelectorAll("tr[data-key^='local/demo/']")];
    const watch = new MutationObserver(() => {});
    watch.observe(body, { childList: true });
    drawWindow(tables, slots, [databaseRow("demo"), ...["x", "a", "y"].map((name) => tableRow(name, null))], 0, 4, "local/demo/y");
    expect(shownOrder()).toEqual(["[local/demo]", "x", "a", "y"]);
    expect([...body.querySelectorAll("tr[data-key^='local/demo/']")]).toEqual(before);
    const touched = watch.takeRecords().flatMap((record) => [...record.addedNodes, ...record.removedNodes]);
    expect(touched.filter((node) => before.includes(node as Element))).toEqual([]);
    expect(before.map((row) => row.getAttribute("aria-selected"))).toEqual(["false", "false", "true"]);
    expect(before.every((row) => row.querySelector(".count")!.classList.contains("faint"))).toBe(true);
  });

  it("removes the rows of tables that left and places rows again when the page's rows around them change", () => {
    const tables = new tableRows();
    const slots = new rowSlots();
    drawWindow(tables, slots, ["a", "b", "c", "d"].map((name) => tableRow(name)), 0, 4);
    const tree = [databaseRow("demo"), tableRow("b"), databaseRow("other"), tableRow("d")];
    drawWindow(tables, slots, tree, 0, 4);
    expect(shownOrder()).toEqual(["[local/demo]", "b", "[local/other]", "d"]);
    expect(body.querySelectorAll("tr[data-key^='local/demo/']")).toHaveLength(2);
    drawWindow(tables, slots, tree, 1, 3);
    expect(shownOrder()).toEqual(["b", "[local/other]", "d"]);
    expect(body.querySelector("tr[data-key='local/demo/b']")!.getAttribute("data-index")).toBe("1");
  });

  it("puts back a row that the page's markup moved or removed with its own", () => {
    const tables = new tableRows();
    const slots = new rowSlots();
    const tree = [databaseRow("demo"), tableRow("a"), tableRow("b"), databaseRow("other")];
    drawWindow(tables, slots, tree, 0, 4);
    body.querySelector("tr[data-key='local/demo/a']")!.remove();
    body.prepend(body.querySelector("tr[data-key='local/demo/b']")!);
    tables.draw(body, slots.place(tree, tree), 0, undefined, end);
    expect(shownOrder()).toEqual(["[local/demo]", "a", "b", "[local/other]"]);
  });
});
