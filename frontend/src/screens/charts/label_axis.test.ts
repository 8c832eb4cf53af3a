import { describe, expect, it } from "vitest";

import { placeLabels } from "./label_axis";

describe("label axis", () => {
  it("writes every label when they fit", () => {
    expect(placeLabels([50, 100, 150], [20, 20, 20], 0, 200).map((one) => one.index)).toEqual([0, 1, 2]);
  });

  it("writes every c-th label when they crowd: c is the widest plus the gap over the step, rounded up", () => {
    const positions = Array.from({ length: 10 }, (_, at) => 20 + at * 10);
    expect(placeLabels(positions, positions.map(() => 22), 0, 200).map((one) => one.index)).toEqual([0, 3, 6, 9]);
  });

  it("moves labels inside the plot at its edges and skips one that would overlap", () => {
    const placed = placeLabels([0, 40, 100], [30, 60, 30], 0, 100);
    expect(placed).toEqual([{ index: 0, x: 15 }, { index: 2, x: 85 }]);
  });
});
