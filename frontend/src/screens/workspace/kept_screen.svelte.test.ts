// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";

// Tests resolve "svelte" to its server build; the state classes need the client's.
vi.mock("svelte", () => import("../../../node_modules/svelte/src/index-client.js"));

import { flushSync } from "svelte";

import { keptFor, keptScreen } from "./kept_screen.svelte";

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

  test("follows its mode and server through a run of switches, remembering what it was made for", () => {
    const inputs = $state({ shown: false, server: "a" as string | undefined });
    const seen: (string | undefined)[] = [];
    const stop = $effect.root(() => {
      const kept = new keptScreen(
        () => inputs.shown,
        () => inputs.server,
      );
      const step = (shown: boolean, server: string | undefined) => {
        Object.assign(inputs, { shown, server });
        flushSync();
        seen.push(kept.server);
      };
      seen.push(kept.server);
      step(true, "a");
      step(false, "a");
      step(false, "b");
      step(false, "a");
      step(true, "b");
    });
    stop();
    expect(seen).toEqual([undefined, "a", "a", undefined, undefined, "b"]);
  });
});
