// Log records for the logs screen's tests.
import type { LogsRecord } from "../../lib/records";

export function logRecord(change: Partial<LogsRecord> = {}): LogsRecord {
  return {
    stream: "gateway",
    ts: "2026-03-07T14:05:09.123456Z",
    inserted_at: "2026-03-07T14:05:09.200000Z",
    level: "INFO",
    scope: "route",
    log: "request sent",
    attrs: "{}",
    ...change,
  };
}

// `n` records one second apart, newest first, from second `from` of the hour down.
export function recordsDown(n: number, from: number, stream = "gateway"): LogsRecord[] {
  return Array.from({ length: n }, (_, at) => {
    const second = from - at;
    const ts = `2026-03-07T14:${String(Math.floor(second / 60)).padStart(2, "0")}:${String(second % 60).padStart(2, "0")}.000000Z`;
    return logRecord({ stream, ts, inserted_at: ts, log: `record ${second}` });
  });
}
