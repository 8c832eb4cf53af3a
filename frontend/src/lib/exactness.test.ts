import { describe, expect, it } from "vitest";

import { approximate, approximateNote, exactly, refinable } from "./exactness";
import type { Spec } from "./records";

describe("exactness", () => {
  it.each([
    [{ exact: false, share: 0.12 }, true, "≈ from 12 % of rows"],
    [{ exact: false, share: 0.01 }, true, "≈ from 1 % of rows"],
    [{ exact: false, share: 0.004 }, true, "≈ from 0.4 % of rows"],
    [{ exact: false, share: 0.0123 }, true, "≈ from 1 % of rows"],
    [{ exact: false, share: 0.33, cut: true }, true, "≈ cut at the read limit, from 33 % of rows"],
    [{ exact: false, share: 0, cut: true }, true, "≈ cut at the read limit"],
    [{ exact: true, share: 1 }, false, ""],
    [{}, false, ""],
    [undefined, false, ""],
  ])("marks %j", (answer, marked, note) => {
    expect(approximate(answer)).toBe(marked);
    expect(approximateNote(answer)).toBe(note);
  });

  it.each([
    ["a first answer from a spread", { exact: false, share: 0.12 }, {}, true],
    ["an exact answer", { exact: true, share: 1 }, {}, false],
    ["an answer cut at the read limit", { exact: false, share: 0, cut: true }, {}, false],
    ["an inexact answer to the exact ask", { exact: false, share: 0.12 }, { exact: true }, false],
  ])("asks again after %s: %j", (_, answer, asked, again) => {
    expect(refinable(answer, { table: "t", ...asked } as Spec)).toBe(again);
  });

  it("asks a view exactly without changing the view it was given", () => {
    const spec = { table: "t", limit: 10 } as Spec;
    expect(exactly(spec)).toEqual({ table: "t", limit: 10, exact: true });
    expect(spec).not.toHaveProperty("exact");
  });
});
