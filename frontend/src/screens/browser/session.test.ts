import { describe, expect, it } from "vitest";

import { readSession, restoredPlace, restoreLimit, type session } from "./session";

const stored: session = {
  scrollTop: 4210.5,
  loaded: 1000,
  picked: [3, 7, 999],
  cursor: 7,
  sizes: { "events.ts": { width: 26, grows: false }, "events.payload": { width: 63, grows: true } },
};

describe("readSession", () => {
  it("reads back what was written", () => {
    expect(readSession(JSON.stringify(stored))).toEqual(stored);
  });

  it("gives members an older record lacks their empty value", () => {
    expect(readSession('{"scrollTop": 10, "loaded": 400}')).toEqual({
      scrollTop: 10,
      loaded: 400,
      picked: [],
      cursor: null,
      sizes: {},
    });
  });

  const unreadable: [string, RegExp][] = [
    ["not json", /JSON|Unexpected|token/i],
    ["[]", /not a JSON object/],
    ["null", /not a JSON object/],
    ['{"scrollTop": "far"}', /scrollTop/],
    ['{"scrollTop": -1}', /scrollTop/],
    ['{"loaded": 1.5}', /loaded/],
    ['{"picked": [1, "2"]}', /picked/],
    ['{"picked": {}}', /picked/],
    ['{"cursor": -3}', /cursor/],
    ['{"sizes": []}', /sizes/],
    ['{"sizes": {"a": {"width": "9"}}}', /size of a/],
    ['{"sizes": {"a": null}}', /size of a/],
  ];
  it.each(unreadable)("refuses %s", (json, reason) => {
    expect(readSession(json)).toMatch(reason);
  });
});

describe("restoreLimit", () => {
  const cases: [number, number][] = [
    [0, 200],
    [150, 200],
    [1000, 1000],
    [1234, 1234],
    [5000, 5000],
    [9000, 5000],
  ];
  it.each(cases)("%d loaded rows reload as %d", (loaded, limit) => {
    expect(restoreLimit({ ...stored, loaded })).toBe(limit);
  });
});

describe("restoredPlace", () => {
  it("keeps the picks and the cursor that fall among the rows that came back", () => {
    expect(restoredPlace(stored, 1000)).toEqual({ picked: [3, 7, 999], cursor: 7 });
    expect(restoredPlace(stored, 7)).toEqual({ picked: [3], cursor: null });
    expect(restoredPlace({ ...stored, cursor: null }, 1000).cursor).toBeNull();
  });

  it("gives no picks and no cursor without a restore", () => {
    expect(restoredPlace(undefined, 1000)).toEqual({ picked: [], cursor: null });
  });
});
