// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";

import { fakeWindow, settle } from "../../screens/browser/fake_window";
import { useBridge } from "../bridge";
import type { Config } from "../records";
import { failures } from "./failures.svelte";
import { frame } from "./frame.svelte";

const keptOn = (server: string): Config => ({
  views: { server, password: "" },
  servers: { [server]: { driver: "local", url: "", user: "", password: "" } },
});

let window: ReturnType<typeof fakeWindow>;

beforeEach(() => {
  window = fakeWindow();
  failures.failures = {};
  failures.alert = undefined;
  frame.views = [];
});
afterEach(() => {
  frame.config = undefined;
  useBridge(undefined);
});

describe("the saved views", () => {
  test("are read again from a newly named server, and the alert of the failed read goes with its failure", async () => {
    frame.applyConfig(keptOn("east"));
    void frame.loadViews();
    window.take("Views").reject("east cannot be reached");
    await settle();
    expect(failures.alert?.message).toBe("reading the saved views failed: east cannot be reached");

    frame.applyConfig(keptOn("demo"));
    const view = { id: "v", server: "demo", database: "d", table: "t", name: "mine", view: "{}" };
    window.take("Views").resolve([view]);
    await settle();
    expect([frame.views, failures.has("views"), failures.alert]).toEqual([[view], false, undefined]);
  });
});
