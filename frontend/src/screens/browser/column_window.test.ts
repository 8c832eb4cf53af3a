import { describe, expect, it } from "vitest";

import { columnsInView, type columnEdge } from "./column_window";

// Ten columns of 100 px side by side.
const edges: columnEdge[] = Array.from({ length: 10 }, (_, at) => ({ left: at * 100, right: (at + 1) * 100 }));

describe("the columns in view", () => {
  it.each([
    // An area 200 px wide reaches 50 px further either side.
    { scrollLeft: 0, width: 200, expected: { from: 0, to: 3 } },
    { scrollLeft: 450, width: 200, expected: { from: 4, to: 7 } },
    // A column touching the margin's edge is out; one reaching past it is in.
    { scrollLeft: 450, width: 100, expected: { from: 4, to: 6 } },
    { scrollLeft: 425, width: 60, expected: { from: 4, to: 5 } },
    { scrollLeft: 800, width: 200, expected: { from: 7, to: 10 } },
    // Wider than the table: every column.
    { scrollLeft: 0, width: 2000, expected: { from: 0, to: 10 } },
    // Not laid out (no width): every column, rather than none.
    { scrollLeft: 0, width: 0, expected: { from: 0, to: 10 } },
  ])("scrolled to $scrollLeft in $width px: columns $expected.from to $expected.to", ({ scrollLeft, width, expected }) => {
    expect(columnsInView(edges, scrollLeft, width)).toEqual(expected);
  });
});
