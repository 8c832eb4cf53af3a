import { describe, expect, test } from "vitest";

import { keptFor } from "./kept_screen";

describe("the server a kept screen is made for", () => {
  test.each([
    ["not made while its mode never showed", undefined, false, "a", undefined],
    ["made when its mode shows", undefined, true, "a", "a"],
    ["kept while another mode shows", "a", false, "a", "a"],
    ["dropped when its server changes while hidden", "a", false, "b", undefined],
    ["dropped when no server offers it any more", "a", false, undefined, undefined],
    ["made afresh for the new server when it changes while shown", "a", true, "b", "b"],
  ])("%s", (_, kept, shown, server, expected) => {
    expect(keptFor(kept, shown, server)).toBe(expected);
  });
});
