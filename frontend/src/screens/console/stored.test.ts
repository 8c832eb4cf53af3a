import { describe, expect, test } from "vitest";

import { consoleKey, flushOnPageHide, readStored, textKeeper, writeStored } from "./stored";

describe("the stored query", () => {
  test.each([
    ["absent", null, ""],
    ["stored", '{"text":"SELECT 1"}', "SELECT 1"],
    ["other keys kept beside the text", '{"text":"SELECT 2","later":1}', "SELECT 2"],
    ["without text", "{}", ""],
    ["not JSON", "SELECT 1", ""],
    ["JSON but not an object", '"SELECT 1"', ""],
    ["an array", '["SELECT 1"]', ""],
    ["null", "null", ""],
    ["a text that is not a string", '{"text":5}', ""],
  ])("%s", (_, raw, text) => {
    expect(readStored(raw).text).toBe(text);
  });

  test("writing keeps the text, and a full storage answers its failure", () => {
    const kept = new Map<string, string>();
    const storage = { setItem: (key: string, value: string) => kept.set(key, value) } as unknown as Storage;
    expect(writeStored(storage, "SELECT 3")).toBeUndefined();
    expect(readStored(kept.get(consoleKey) ?? null).text).toBe("SELECT 3");
    const full = {
      setItem: () => {
        throw new Error("quota exceeded");
      },
    } as unknown as Storage;
    expect(writeStored(full, "x")).toBe("keeping the query failed: quota exceeded");
  });
});

describe("keeping the text after the frame", () => {
  test("edits before the write are written once, as the latest text; a flush writes at once", () => {
    const written: string[] = [];
    const waiting: (() => void)[] = [];
    const keeper = new textKeeper(
      (text) => written.push(text),
      (run) => waiting.push(run),
    );
    keeper.changed("a");
    keeper.changed("ab");
    keeper.changed({ toString: () => "abc" });
    expect([written, waiting.length]).toEqual([[], 1]);
    waiting.shift()?.();
    expect(written).toEqual(["abc"]);
    keeper.changed("abcd");
    keeper.flush();
    expect(written).toEqual(["abc", "abcd"]);
    // The write scheduled before the flush finds nothing left.
    waiting.shift()?.();
    keeper.flush();
    expect(written).toEqual(["abc", "abcd"]);
  });
});

test("the text typed in the pause before the page goes away is written when it hides, and only while listened for", () => {
  const written: string[] = [];
  const keeper = new textKeeper(
    (text) => written.push(text),
    () => {},
  );
  const page = new EventTarget();
  const stop = flushOnPageHide(page, keeper);
  keeper.changed("SELECT 1");
  page.dispatchEvent(new Event("pagehide"));
  expect(written).toEqual(["SELECT 1"]);
  stop();
  keeper.changed("SELECT 12");
  page.dispatchEvent(new Event("pagehide"));
  expect(written).toEqual(["SELECT 1"]);
});
