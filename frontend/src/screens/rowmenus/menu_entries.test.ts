import { describe, expect, it } from "vitest";

import { cellEntries, headerEntries, type menuContext, type menuEntry } from "./menu_entries";
import type { cellValues } from "./menu_values";

const all = { export: true, charts: true, shape: true };

function context(change: Partial<menuContext> = {}): menuContext {
  return { key: "events.country", features: all, group: [], grouped: false, picked: 1, ...change };
}

const one: cellValues = { values: ["de"], nulls: false };
const two: cellValues = { values: ["de", "fr"], nulls: false };

// Each entry as "label" with " (off)" when disabled and " >menu" when it opens a submenu.
const read = (entries: menuEntry[]) => entries.map((entry) => `${entry.label}${entry.disabled ? " (off)" : ""}${entry.submenu ? ` >${entry.submenu}` : ""}`);

describe("the cell menu", () => {
  it("offers, in order, copying, filtering, the column entries and exporting", () => {
    expect(read(cellEntries(context(), one))).toEqual([
      "copy 1 row as >row-copy-formats",
      "copy value",
      "copy column names",
      'show only "de"',
      'hide "de"',
      "facet column",
      "chart column",
      "group by column",
      "hide column",
      "export rows as >row-export-formats",
    ]);
  });

  const cases: { name: string; change: Partial<menuContext>; values: cellValues; expected: string[] }[] = [
    {
      name: "several picked rows and values",
      change: { picked: 3 },
      values: two,
      expected: ["copy 3 rows as >row-copy-formats", "copy values", "copy column names", "show only these 2 values", "hide these 2 values"],
    },
    {
      name: "a measure column disables filtering and the column entries",
      change: { key: "#0", grouped: true, group: ["events.country"] },
      values: one,
      expected: ["copy 1 row as >row-copy-formats", "copy value", "copy column names", 'show only "de" (off)', 'hide "de" (off)', "facet column (off)", "chart column (off)", "group by column (off)", "hide column (off)"],
    },
    {
      name: "a column with no key disables them too",
      change: { key: "" },
      values: one,
      expected: ["copy 1 row as >row-copy-formats", "copy value", "copy column names", 'show only "de" (off)', 'hide "de" (off)', "facet column (off)", "chart column (off)", "group by column (off)", "hide column (off)"],
    },
    {
      name: "a grouped column cannot be grouped again",
      change: { group: ["events.country"], grouped: true },
      values: one,
      expected: ["copy 1 row as >row-copy-formats", "copy value", "copy column names", 'show only "de"', 'hide "de"', "facet column", "chart column", "group by column (off)", "hide column"],
    },
    {
      name: "without export, charts and shape there are no format submenus, chart or group entries",
      change: { features: { export: false, charts: false, shape: false } },
      values: one,
      expected: ["copy value", "copy column names", 'show only "de"', 'hide "de"', "facet column", "hide column"],
    },
  ];

  it.each(cases)("$name", ({ change, values, expected }) => {
    const entries = read(cellEntries(context(change), values));
    expect(entries.slice(0, expected.length)).toEqual(expected);
  });
});

describe("the header menu", () => {
  it("sorts, shapes, copies the names and exports", () => {
    expect(read(headerEntries(context()))).toEqual([
      "sort ascending",
      "sort descending",
      "facet column",
      "chart column",
      "group by column",
      "hide column",
      "copy column names",
      "export rows as >row-export-formats",
    ]);
  });

  it("on a measure it sorts but leaves the column entries off", () => {
    expect(read(headerEntries(context({ key: "#1", grouped: true, features: { export: false, charts: true, shape: true } })))).toEqual([
      "sort ascending",
      "sort descending",
      "facet column (off)",
      "chart column (off)",
      "group by column (off)",
      "hide column (off)",
      "copy column names",
    ]);
  });
});
