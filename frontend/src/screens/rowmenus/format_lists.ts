// The format submenus: the server's formats under "common" (the submenu's own list, in its order)
// and "other" (the rest, in the server's order), each shown by the name the common list knows it by.
import { items, type Format } from "../../lib/records";

export const copyCommon = [
  "TSVWithNames", "TSV", "CSVWithNames", "CSV", "JSONEachRow", "JSON", "JSONCompact", "JSONColumns",
  "Markdown", "PrettyCompact", "Vertical", "SQLInsert", "Values", "XML", "TSKV",
] as const;

export const exportCommon = [
  "CSVWithNames", "TSVWithNames", "JSONEachRow", "JSON", "Parquet", "Arrow", "ORC", "Avro", "Native",
  "RowBinary", "SQLInsert", "Values", "Markdown", "XML", "BSONEachRow",
] as const;

// Wire protocols and digests: formats that write no file a user would keep.
const neverListed = new Set(["MySQLWire", "PostgreSQLWire", "ODBCDriver2", "Buffers", "Hash"]);

export interface formatListing {
  common: string[];
  other: string[];
}

// The name a format is shown by: the first of its name and aliases that the common list holds.
export function shownName(format: Format, common: readonly string[]): string {
  return [format.name, ...items(format.aliases)].find((name) => common.includes(name)) ?? format.name;
}

export function listFormats(formats: readonly Format[], common: readonly string[], textOnly: boolean): formatListing {
  const shown = formats
    .filter((format) => !textOnly || format.text)
    .map((format) => shownName(format, common))
    .filter((name) => !neverListed.has(name));
  const offered = new Set(shown);
  return {
    common: common.filter((name) => offered.has(name)),
    other: shown.filter((name) => !common.includes(name)),
  };
}

export const copyListing = (formats: readonly Format[]) => listFormats(formats, copyCommon, true);
export const exportListing = (formats: readonly Format[]) => listFormats(formats, exportCommon, false);
