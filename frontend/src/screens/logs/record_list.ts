// The loaded records: the live merge, the newest insertion time seen, and the order shown on the screen.
import type { LogsRecord } from "../../lib/records";

export const liveCap = 10_000;

const byTsDescending = (a: LogsRecord, b: LogsRecord) => (a.ts < b.ts ? 1 : a.ts > b.ts ? -1 : 0);

// The same record answered twice (a tick can return one that paging loaded before) is kept once.
const identity = (record: LogsRecord) =>
  [record.stream, record.ts, record.inserted_at, record.level, record.scope, record.log, record.attrs].join("\u0000");

// New records go in front of the loaded ones; all are sorted by `ts` (as text), newest first, and the
// newest `cap` are kept. The sort is stable, so records of one `ts` keep their order. Loaded records are
// newest first, so a twin of a new record can only stand among those not older than the oldest new one.
export function mergeLive(loaded: readonly LogsRecord[], incoming: readonly LogsRecord[], cap = liveCap): LogsRecord[] {
  if (incoming.length === 0) return loaded.length > cap ? loaded.slice(0, cap) : (loaded as LogsRecord[]);
  let oldest = incoming[0].ts;
  for (const record of incoming) if (record.ts < oldest) oldest = record.ts;
  const seen = new Set<string>();
  for (let at = 0; at < loaded.length && loaded[at].ts >= oldest; at++) seen.add(identity(loaded[at]));
  const fresh = incoming.filter((record) => {
    const id = identity(record);
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
  const merged = [...fresh, ...loaded].sort(byTsDescending);
  if (merged.length > cap) merged.length = cap;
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
