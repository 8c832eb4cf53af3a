import { beforeEach, describe, expect, test } from "vitest";

import { failures } from "./failures.svelte";

beforeEach(() => {
  failures.failures = {};
  failures.status = undefined;
  failures.alert = undefined;
});

type step = (registry: typeof failures) => void;
const fail =
  (purpose: string): step =>
  (registry) =>
    registry.reportFailure(purpose, `${purpose} failed`);

describe("the alert line after a purpose is cleared", () => {
  test.each<[string, step[], string | undefined]>([
    ["the failure it shows no longer holds: emptied", [fail("views"), (r) => r.clear("views")], undefined],
    ["a newer failure of another purpose is shown: kept", [fail("views"), fail("config"), (r) => r.clear("views")], "config failed"],
    ["another purpose is cleared: kept", [fail("views"), (r) => r.clear("config")], "views failed"],
    ["an alert of no purpose is shown: kept", [fail("views"), (r) => r.showAlert("no such column"), (r) => r.clear("views")], "no such column"],
    // A success says what went right once; the failure before it may still be true of something else.
    ["a success of the same purpose: kept", [fail("views"), (r) => r.reportSuccess("views", "removed view a")], "views failed"],
  ])("%s", (_, steps, shown) => {
    for (const step of steps) step(failures);
    expect(failures.alert?.message).toBe(shown);
  });
});
