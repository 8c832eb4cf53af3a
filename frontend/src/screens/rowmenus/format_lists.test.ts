import { describe, expect, it } from "vitest";

import type { Format } from "../../lib/records";
import { copyListing, exportListing, listFormats } from "./format_lists";

const format = (name: string, text: boolean, ...aliases: string[]): Format => ({ name, aliases, text });

// In the server's order, as the formats listing answers: aliases folded, shortest name first.
const server: Format[] = [
  format("Arrow", false),
  format("CSV", true),
  format("CSVWithNames", true),
  format("Hash", true),
  format("JSON", true),
  format("JSONEachRow", true, "JSONLines", "NDJSON"),
  format("MySQLWire", false),
  format("ODBCDriver2", false),
  format("Parquet", false),
  format("Pretty", true),
  format("TSV", true, "TabSeparated"),
  format("TSVWithNames", true, "TabSeparatedWithNames"),
  format("Vertical", true),
  format("Buffers", false),
  format("PostgreSQLWire", false),
  format("XML", true),
];

describe("format submenus", () => {
  it("the copy submenu lists text formats only, common ones in its own order, the rest in the server's", () => {
    expect(copyListing(server)).toEqual({
      common: ["TSVWithNames", "TSV", "CSVWithNames", "CSV", "JSONEachRow", "JSON", "Vertical", "XML"],
      other: ["Pretty"],
    });
  });

  it("the export submenu lists every format that may be kept in a file", () => {
    expect(exportListing(server)).toEqual({
      common: ["CSVWithNames", "TSVWithNames", "JSONEachRow", "JSON", "Parquet", "Arrow", "XML"],
      other: ["CSV", "Pretty", "TSV", "Vertical"],
    });
  });

  const aliasCases: { name: string; formats: Format[]; common: string[]; expected: { common: string[]; other: string[] } }[] = [
    {
      name: "an alias in the common list names the format",
      formats: [format("TSV", true, "TabSeparated")],
      common: ["TabSeparated"],
      expected: { common: ["TabSeparated"], other: [] },
    },
    {
      name: "the name wins over an alias when both are common",
      formats: [format("TSV", true, "TabSeparated")],
      common: ["TabSeparated", "TSV"],
      expected: { common: ["TSV"], other: [] },
    },
    {
      name: "the first common alias wins among aliases",
      formats: [format("JSONL", true, "NDJSON", "JSONEachRow")],
      common: ["JSONEachRow", "NDJSON"],
      expected: { common: ["NDJSON"], other: [] },
    },
    {
      name: "a format no common name knows keeps its own name",
      formats: [format("Npy", false, "NumPy")],
      common: ["CSV"],
      expected: { common: [], other: ["Npy"] },
    },
    {
      name: "never-listed names stay out, even when the common list names them",
      formats: [format("Hash", true), format("Buffers", false), format("ODBCDriver2", false, "ODBC"), format("CSV", true)],
      common: ["ODBCDriver2"],
      expected: { common: [], other: ["CSV"] },
    },
    {
      name: "an empty listing gives empty submenus",
      formats: [],
      common: ["CSV"],
      expected: { common: [], other: [] },
    },
  ];

  it.each(aliasCases)("$name", ({ formats, common, expected }) => {
    expect(listFormats(formats, common, false)).toEqual(expected);
  });

  it("null aliases, as the backend may send them, read as none", () => {
    expect(listFormats([{ name: "CSV", aliases: null, text: true }], ["CSV"], true)).toEqual({ common: ["CSV"], other: [] });
  });
});
