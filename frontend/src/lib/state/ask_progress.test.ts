import { describe, expect, it } from "vitest";

import { progressText, purposeOf, runningText } from "./ask_progress";
import type { Progress } from "../records";

const report = (rows: number, total: number, elapsed_ms = 0): Progress => ({ purpose: "count", server: "local", rows, total, bytes: 0, elapsed_ms });

describe("purposeOf", () => {
  it.each([
    ["Rows", [{}, 1], "rows"],
    ["Count", [{}, 1], "count"],
    ["Facet", [{}, "e.event_type", "", 2], "facet-e.event_type"],
    ["Chart", [{}, { id: "c-1" }, 3], "chart-c-1"],
    ["Query", ["local", "", "SELECT 1", 4], undefined],
    ["Progress", [], undefined],
  ])("%s names the purpose the backend reports under", (method, args, purpose) => {
    expect(purposeOf(method, args)).toBe(purpose);
  });
});

describe("runningText", () => {
  it("names each long ask once, in the order they started", () => {
    expect(runningText([])).toBe("querying");
    expect(runningText(["rows", "count", "facet-e.event_type", "facet-e.event_type", "chart-a", "chart-b", "facet-status"])).toBe(
      "querying rows, count, facet event_type, chart, facet status",
    );
  });
});

describe("progressText", () => {
  it.each([
    [undefined, "running", undefined],
    [report(0, 0, 1240), "running 1.2 s", undefined],
    [report(12_345_678, 100_000_000), "12.3 M of 100 M rows", 0.12345678],
    [report(5_000, 0), "5 K rows read", undefined],
    [report(950, 1_500_000_000), "950 of 1.5 B rows", 950 / 1_500_000_000],
    [report(120, 100), "120 of 100 rows", 1],
  ])("%o reads %s", (given, text, share) => {
    const shown = progressText(given);
    expect(shown.text).toBe(text);
    if (share === undefined) expect(shown.share).toBeUndefined();
    else expect(shown.share).toBeCloseTo(share, 8);
  });
});
