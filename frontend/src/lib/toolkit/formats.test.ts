import { beforeAll, describe, expect, test, vi } from "vitest";

import { formatDate, formatNumber, formatPercent, formatSize, middleSplit, relativeWhen, sizeParts } from "./formats";

// A zone with a half-hour offset shows whether dates really use local time.
beforeAll(() => {
  vi.stubEnv("TZ", "Asia/Kolkata");
});

describe("formatNumber", () => {
  test.each([
    [0, "0"],
    [7, "7"],
    [1234567, "1,234,567"],
    [1234.567, "1,235"],
    [999.5, "1,000"],
    [12.345, "12.3"],
    [1.0004, "1"],
    [0.5, "0.5"],
    [0.012345, "0.0123"],
    [0.00001234, "0.0000123"],
    [-5.55, "-5.55"],
    [-1234.5, "-1,235"],
    [1e21, "1,000,000,000,000,000,000,000"],
  ])("%d", (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});

describe("formatPercent", () => {
  test.each([
    [0, "0%"],
    [0.256, "26%"],
    [0.004, "0%"],
    [1, "100%"],
    [12.5, "1,250%"],
  ])("%d", (share, text) => {
    expect(formatPercent(share)).toBe(text);
  });
});

describe("formatSize", () => {
  test.each([
    [0, "0 B"],
    [1023, "1,023 B"],
    [1024, "1 KiB"],
    [1536, "1.5 KiB"],
    [1024 * 1024 - 1, "1,024 KiB"],
    [5 * 1024 ** 2, "5 MiB"],
    [1.25 * 1024 ** 3, "1.25 GiB"],
    [3 * 1024 ** 4, "3 TiB"],
    [2 * 1024 ** 5, "2 PiB"],
    // No unit beyond PiB: the figure grows instead.
    [4096 * 1024 ** 5, "4,096 PiB"],
  ])("%d", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  test("gives figure and unit apart", () => {
    expect(sizeParts(123456789)).toEqual(["118", "MiB"]);
  });
});

describe("formatDate", () => {
  test("writes the moment in local time", () => {
    const moment = Date.UTC(2024, 2, 9, 20, 45, 7);
    expect(formatDate(moment)).toBe("2024-03-10 02:15:07");
    expect(formatDate(new Date(moment))).toBe("2024-03-10 02:15:07");
  });
});

describe("middleSplit", () => {
  test.each([
    ["", ["", ""]],
    ["a", ["a", ""]],
    ["ab", ["a", "b"]],
    ["abc", ["ab", "c"]],
    ["abcd", ["ab", "cd"]],
    // Graphemes, not code units: a combining accent and an emoji with a skin tone stay whole.
    ["e\u0301xy", ["e\u0301x", "y"]],
    ["👍🏽ab", ["👍🏽a", "b"]],
    ["a👨‍👩‍👧b", ["a👨‍👩‍👧", "b"]],
    ["listing the tables failed", ["listing the t", "ables failed"]],
    ["café", ["ca", "fé"]],
    // A line break of two code units is one grapheme, and so is a letter with an accent that follows it.
    ["a\r\nb", ["a\r\n", "b"]],
    ["ab\u0301c", ["ab\u0301", "c"]],
  ])("%j", (text, halves) => {
    expect(middleSplit(text)).toEqual(halves);
    expect(middleSplit(text).join("")).toBe(text);
  });
});

describe("relativeWhen", () => {
  const now = Date.UTC(2024, 2, 20, 12, 0, 0);
  const second = 1000;
  const minute = 60 * second;
  const hour = 60 * minute;
  const day = 24 * hour;
  test.each([
    [0, "0s ago"],
    [999, "0s ago"],
    [5 * second + 900, "5s ago"],
    [59 * second + 999, "59s ago"],
    [minute, "1m ago"],
    [59 * minute + 59 * second, "59m ago"],
    [hour, "1h ago"],
    [23 * hour + 59 * minute, "23h ago"],
    [day, "1d ago"],
    [7 * day - 1, "6d ago"],
    // From a week on: the local date of the moment (12:00 UTC less 7 days is 17:30 on the 13th in Kolkata).
    [7 * day, "2024-03-13"],
    [400 * day, "2023-02-14"],
    // A clock behind the answer reads as now.
    [-3 * second, "0s ago"],
  ])("%d ms ago", (elapsed, text) => {
    expect(relativeWhen(now - elapsed, now)).toBe(text);
  });

  test("reads - before any answer", () => {
    expect(relativeWhen(0, now)).toBe("-");
  });
});
