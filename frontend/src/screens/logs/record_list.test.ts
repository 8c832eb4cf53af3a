import { describe, expect, it } from "vitest";

import { mergeLive, newestInserted, sortRecords } from "./record_list";
import { logRecord, recordsDown } from "./test_records";

const logs = (records: readonly { log: string }[]) => records.map((record) => record.log);

describe("mergeLive", () => {
  it.each([
    {
      what: "new records go in front, newest first",
      loaded: recordsDown(3, 10),
      incoming: recordsDown(2, 12),
      cap: 10,
      expected: ["record 12", "record 11", "record 10", "record 9", "record 8"],
    },
    {
      what: "new records older than some loaded ones are sorted in by ts",
      loaded: recordsDown(3, 10),
      incoming: [logRecord({ ts: "2026-03-07T14:00:09.500000Z", log: "late" })],
      cap: 10,
      expected: ["record 10", "late", "record 9", "record 8"],
    },
    {
      what: "new records out of order are put in order among the loaded ones",
      loaded: [...recordsDown(1, 14), ...recordsDown(1, 10)],
      incoming: [...recordsDown(1, 11), ...recordsDown(1, 15), ...recordsDown(1, 12)],
      cap: 10,
      expected: ["record 15", "record 14", "record 12", "record 11", "record 10"],
    },
    {
      what: "a record answered again is kept once",
      loaded: recordsDown(3, 10),
      incoming: [...recordsDown(1, 11), ...recordsDown(1, 10), ...recordsDown(1, 11)],
      cap: 10,
      expected: ["record 11", "record 10", "record 9", "record 8"],
    },
    {
      what: "records alike but for their insertion time are two records",
      loaded: recordsDown(1, 10),
      incoming: [{ ...recordsDown(1, 10)[0], inserted_at: "2026-03-07T15:00:00.000000Z" }],
      cap: 10,
      expected: ["record 10", "record 10"],
    },
    {
      what: "a late record answered again is kept once, beside a late new one of another second",
      loaded: recordsDown(5, 10),
      incoming: [recordsDown(5, 10)[3], logRecord({ ts: "2026-03-07T14:00:08.500000Z", log: "late" })],
      cap: 10,
      expected: ["record 10", "record 9", "late", "record 8", "record 7", "record 6"],
    },
    {
      what: "beyond the cap the oldest by ts go, wherever they came from",
      loaded: recordsDown(4, 10),
      incoming: [...recordsDown(2, 20), logRecord({ ts: "2026-03-07T14:00:00.000000Z", log: "oldest" })],
      cap: 4,
      expected: ["record 20", "record 19", "record 10", "record 9"],
    },
    { what: "no new records keep the loaded ones", loaded: recordsDown(2, 10), incoming: [], cap: 10, expected: ["record 10", "record 9"] },
  ])("$what", ({ loaded, incoming, cap, expected }) => {
    expect(logs(mergeLive(loaded, incoming, cap))).toEqual(expected);
  });

  it("keeps the newest 10,000 by ts when a tick would exceed them", () => {
    const loaded = recordsDown(10_000, 20_000);
    const merged = mergeLive(loaded, recordsDown(5, 20_005));
    expect(merged).toHaveLength(10_000);
    expect(merged[0].log).toBe("record 20005");
    expect(merged.at(-1)!.log).toBe("record 10006");
  });
});

describe("newestInserted", () => {
  it.each([
    ["", [], ""],
    ["", ["2026-03-07T14:00:01.000000Z", "2026-03-07T14:00:03.000000Z"], "2026-03-07T14:00:03.000000Z"],
    ["2026-03-07T15:00:00.000000Z", ["2026-03-07T14:00:03.000000Z"], "2026-03-07T15:00:00.000000Z"],
  ])("from %j over %j is %j", (previous, inserted, expected) => {
    expect(newestInserted(previous, inserted.map((at) => logRecord({ inserted_at: at })))).toBe(expected);
  });
});

describe("sortRecords", () => {
  const records = [
    logRecord({ ts: "2026-03-07T14:00:03Z", level: "WARN", log: "c" }),
    logRecord({ ts: "2026-03-07T14:00:02Z", level: "ERROR", log: "b" }),
    logRecord({ ts: "2026-03-07T14:00:01Z", level: "WARN", log: "a" }),
  ];
  it.each([
    ["ts", true, ["c", "b", "a"]],
    ["ts", false, ["a", "b", "c"]],
    // Equal levels fall back to ts, newest first, in both directions.
    ["level", false, ["b", "c", "a"]],
    ["level", true, ["c", "a", "b"]],
    ["log", false, ["a", "b", "c"]],
    ["nothing", true, ["c", "b", "a"]],
  ])("by %s, descending %s", (by, descending, expected) => {
    expect(logs(sortRecords(records, by, descending))).toEqual(expected);
  });
});
