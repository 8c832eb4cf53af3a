import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { debounce } from "./debounce";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

test("runs once, 300 ms after the last call, with the last arguments", () => {
  const seen: string[] = [];
  const search = debounce((text: string) => seen.push(text));
  search("a");
  vi.advanceTimersByTime(200);
  search("ab");
  vi.advanceTimersByTime(299);
  expect(seen).toEqual([]);
  vi.advanceTimersByTime(1);
  expect(seen).toEqual(["ab"]);
  vi.advanceTimersByTime(1000);
  expect(seen).toEqual(["ab"]);
});

test("a cancelled call never runs, and later calls still do", () => {
  const seen: string[] = [];
  const search = debounce((text: string) => seen.push(text));
  search("gone");
  vi.advanceTimersByTime(100);
  search.cancel();
  vi.advanceTimersByTime(1000);
  expect(seen).toEqual([]);
  search("kept");
  vi.advanceTimersByTime(300);
  expect(seen).toEqual(["kept"]);
});
