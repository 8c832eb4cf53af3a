import { describe, expect, it, vi } from "vitest";

// Local time with a half-hour offset and no daylight saving, so the time column's conversion shows.
vi.stubEnv("TZ", "Asia/Kolkata");

import { attrValue, copyLine, flattenAttrs, levelStyle, recordKey, timeColumn } from "./record_text";
import { logRecord } from "./test_records";

describe("timeColumn", () => {
  it.each([
    ["2026-03-07T14:05:09.123456Z", "03-07 19:35:09.123"],
    ["2026-03-07T14:05:09Z", "03-07 19:35:09.000"],
    ["2026-03-07T14:05:09.5Z", "03-07 19:35:09.500"],
    ["2026-12-31T20:00:00.999999Z", "01-01 01:30:00.999"],
    ["2026-03-07T14:05:09.123+01:00", "03-07 18:35:09.123"],
    ["2026-03-07T14:05:09.123-0230", "03-07 22:05:09.123"],
    // Without a zone the text is local time already.
    ["2026-03-07 14:05:09.123456", "03-07 14:05:09.123"],
    ["yesterday", "yesterday"],
    ["", ""],
  ])("%j reads %j", (ts, shown) => {
    expect(timeColumn(ts)).toBe(shown);
  });
});

describe("flattenAttrs", () => {
  it.each([
    ["{}", []],
    ['{"server": "local", "duration_ms": 12}', [["server", "local"], ["duration_ms", "12"]]],
    ['{"user": {"id": "u-1", "roles": ["a", "b"]}}', [["user.id", "u-1"], ["user.roles", '["a","b"]']]],
    ['{"a": {"b": {"c": true}}, "n": null, "f": 1.5}', [["a.b.c", "true"], ["n", "null"], ["f", "1.5"]]],
    ['{"empty": {}}', []],
    ['{"html": "<b>x</b>"}', [["html", "<b>x</b>"]]],
    ['{"broken": ', []],
    ["[1, 2]", []],
    ['"text"', []],
    ["", []],
  ])("%s", (attrs, pairs) => {
    expect(flattenAttrs(attrs)).toEqual(pairs);
  });
});

describe("attrValue", () => {
  const attrs = '{"user": {"id": "u-1"}, "request.status": 500, "status": 404, "tags": ["x"]}';
  it.each([
    ["status", "404"],
    ["user.id", "u-1"],
    ["user", '{"id":"u-1"}'],
    ["request.status", "500"],
    ["tags", '["x"]'],
    ["missing", undefined],
    ["user.name", undefined],
    ["status.code", undefined],
  ])("%s is %j", (path, value) => {
    expect(attrValue(attrs, path)).toBe(value);
  });

  it("a text that is not JSON has no values", () => {
    expect(attrValue("{nope", "user")).toBeUndefined();
  });
});

describe("levelStyle", () => {
  it.each([
    ["DEBUG", "plain"],
    ["INFO", "dimmed"],
    ["info", "dimmed"],
    ["WARN", "warn"],
    ["Error", "danger"],
    ["DUMP", "plain"],
    ["", "plain"],
  ])("%s is %s", (level, look) => {
    expect(levelStyle(level)).toBe(look);
  });
});

describe("copyLine and recordKey", () => {
  it.each([
    [
      "every field and the attributes",
      logRecord({ attrs: '{"server": "local", "user": {"id": "u-1"}}' }),
      "2026-03-07T14:05:09.123456Z gateway INFO route request sent server=local user.id=u-1",
    ],
    ["an empty scope reads -, no attributes add nothing", logRecord({ scope: "" }), "2026-03-07T14:05:09.123456Z gateway INFO - request sent"],
    ["attributes that are not JSON add nothing", logRecord({ attrs: "{oops" }), "2026-03-07T14:05:09.123456Z gateway INFO route request sent"],
  ])("%s", (_, record, line) => {
    expect(copyLine(record)).toBe(line);
  });

  it("keys records by stream, ts, scope and message", () => {
    const key = recordKey(logRecord());
    expect(key).toBe("gateway\u00002026-03-07T14:05:09.123456Z\u0000route\u0000request sent");
    expect(recordKey(logRecord({ level: "ERROR", attrs: '{"x": 1}' }))).toBe(key);
    expect(recordKey(logRecord({ scope: "auth" }))).not.toBe(key);
  });
});
