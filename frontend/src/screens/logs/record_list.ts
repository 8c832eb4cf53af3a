// The loaded records: the live merge, the newest insertion time seen, and the order shown on the screen.
import type { LogsRecord } from "../../lib/records";

export const liveCap = 10_000;

const byTsDescending = (a: LogsRecord, b: LogsRecord) => (a.ts < b.ts ? 1 : a.ts > b.ts ? -1 : 0);

// The same record answered twice (a tick can return one that paging loaded before) is kept once.
const identity = (record: LogsRecord) =>
  [record.stream, record.ts, record.inserted_at, record.level, record.scope, record.log, record.attrs].join("\u0000");

// New records go in front of the loaded ones; all are ordered by `ts` (as text), newest first, and the
// newest `cap` are kept; records of one `ts` keep their order, new ones first. The loaded records are
// newest first already, so the sorted new ones are merged into them in one pass. A twin of a new record
// can only be a loaded one of the same `ts`, so only those are compared whole: late records (older than
// most of the loaded ones) would otherwise cost a key for each loaded record on every tick.
export function mergeLive(loaded: readonly LogsRecord[], incoming: readonly LogsRecord[], cap = liveCap): LogsRecord[] {
  if (incoming.length === 0) return loaded.length > cap ? loaded.slice(0, cap) : (loaded as LogsRecord[]);
  const fresh = [...incoming].sort(byTsDescending);
  const oldest = fresh[fresh.length - 1].ts;
  const stamps = new Set(fresh.map((record) => record.ts));
  const seen = new Set<string>();
  for (let at = 0; at < loaded.length && loaded[at].ts >= oldest; at++) {
    if (stamps.has(loaded[at].ts)) seen.add(identity(loaded[at]));
  }
  const merged: LogsRecord[] = [];
  let next = 0;
  let old = 0;
  while (merged.length < cap && (next < fresh.length || old < loaded.length)) {
    if (next < fresh.length && (old >= loaded.length || fresh[next].ts >= loaded[old].ts)) {
      const id = identity(fresh[next]);
      if (!seen.has(id)) merged.push(fresh[next]);
      seen.add(id);
      next++;
    } else {
      merged.push(loaded[old++]);
    }
  }
  return merged;
}

// The greatest of the previous mark and the records' insertion times (compared as text).
export function newestInserted(previous: string, records: readonly LogsRecord[]): string {
  let newest = previous;
  for (const record of records) if (record.inserted_at > newest) newest = record.inserted_at;
  return newest;
}

type column = "ts" | "stream" | "level" | "scope" | "log";
export const sortColumns: readonly column[] = ["ts", "stream", "level", "scope", "log"];

function isColumn(name: string): name is column {
  return (sortColumns as readonly string[]).includes(name);
}

// The records in the view's order: by the sort column as text, reversed when descending; equal values
// fall back to `ts`, newest first. The newest-first order by `ts` needs no work.
export function sortRecords(records: readonly LogsRecord[], by: string, descending: boolean): readonly LogsRecord[] {
  const key: column = isColumn(by) ? by : "ts";
  if (key === "ts" && descending) return records;
  const sign = descending ? -1 : 1;
  return [...records].sort((a, b) => {
    if (a[key] !== b[key]) return a[key] < b[key] ? -sign : sign;
    return byTsDescending(a, b);
  });
}
