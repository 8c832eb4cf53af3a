import { describe, expect, it } from "vitest";

import { cardRows, windowKey, windowOfKey } from "./filter";
import { defaultLogsView, pickValue } from "./logs_view";

describe("window keys", () => {
  it.each([
    ["1", "5m"],
    ["2", "15m"],
    ["3", "1h"],
    ["4", "6h"],
    ["5", "1d"],
    ["6", "7d"],
  ])("%s chooses %s and back", (key, period) => {
    expect(windowOfKey(key)).toBe(period);
    expect(windowKey(period)).toBe(key);
  });

  it.each(["0", "7", "9", "a", "12", ""])("%j chooses no window", (key) => {
    expect(windowOfKey(key)).toBeUndefined();
  });

  it("a period outside the switch has no key", () => {
    expect(windowKey("2h")).toBe("");
  });
});

describe("cardRows", () => {
  it("puts picks first (kept, then dropped) with their counts or none, then the other counted values", () => {
    const view = defaultLogsView();
    pickValue(view, "level", "DUMP", "out");
    pickValue(view, "level", "ERROR", "in");
    pickValue(view, "level", "FATAL", "in");
    const counts = [
      { value: "INFO", count: 40 },
      { value: "ERROR", count: 6 },
      { value: "", count: 2 },
    ];
    expect(cardRows(view, "level", counts)).toEqual([
      { value: "ERROR", count: 6, state: "in" },
      { value: "FATAL", count: undefined, state: "in" },
      { value: "DUMP", count: undefined, state: "out" },
      { value: "INFO", count: 40, state: null },
      { value: "", count: 2, state: null },
    ]);
  });
});
