import { describe, expect, it } from "vitest";

import { events } from "../browser/test_fixtures";
import { freshView } from "../browser/view";
import { addCard, cardRows, cardTotal, clearPicks, pick, removeCard } from "./facet_card";

const ref = "events.status";

describe("facet card", () => {
  it("keeps picks no longer counted after the counted values, with no count", () => {
    const view = freshView("events", events, "c");
    view.kept[ref] = ["gone", "ok"];
    view.dropped[ref] = [null];
    const rows = cardRows(view, ref, [{ value: "ok", count: 5 }, { value: "bad", count: 2 }]);
    expect(rows).toEqual([
      { value: "ok", count: 5, state: "in" },
      { value: "bad", count: 2, state: null },
      { value: "gone", count: undefined, state: "in" },
      { value: null, count: undefined, state: "out" },
    ]);
  });

  it.each([
    [[], "ok", "in", { kept: ["ok"], dropped: undefined }],
    [[], null, "out", { kept: undefined, dropped: [null] }],
    [["ok"], "ok", "out", { kept: undefined, dropped: ["ok"] }],
    [["ok", "bad"], "ok", null, { kept: ["bad"], dropped: undefined }],
    [[null], null, null, { kept: undefined, dropped: undefined }],
  ])("kept %j, picking %j %s", (kept, value, state, after) => {
    const view = freshView("events", events, "c");
    if (kept.length) view.kept[ref] = kept;
    pick(view, ref, value, state as "in" | "out" | null);
    expect({ kept: view.kept[ref], dropped: view.dropped[ref] }).toEqual(after);
  });

  it("tells a null apart from an empty text", () => {
    const view = freshView("events", events, "c");
    pick(view, ref, null, "in");
    pick(view, ref, "", "out");
    expect([view.kept[ref], view.dropped[ref]]).toEqual([[null], [""]]);
  });

  it("brings back a removed card's search text, without its picks", () => {
    const view = freshView("events", events, "c");
    view.texts[ref] = "o";
    pick(view, ref, "ok", "in");
    removeCard(view, ref);
    expect(view.facets).not.toContain(ref);
    expect(view.kept[ref]).toBeUndefined();
    addCard(view, ref);
    addCard(view, ref);
    expect(view.facets.filter((one) => one === ref)).toHaveLength(1);
    expect(view.texts[ref]).toBe("o");
  });

  it("clears a column's picks both ways", () => {
    const view = freshView("events", events, "c");
    pick(view, ref, "a", "in");
    pick(view, ref, "b", "out");
    clearPicks(view, ref);
    expect([view.kept, view.dropped]).toEqual([{}, {}]);
  });

  it.each([
    [undefined, "-"],
    [{ counts: [{ value: "a", count: 1 }], values: 1234 }, "1 of 1,234"],
    [{ counts: [{ value: "a", count: 1 }], values: 1 }, "1"],
    [{ counts: null, values: 0 }, "0"],
  ])("a tally %j heads the card with %j", (tally, head) => {
    expect(cardTotal(tally)).toBe(head);
  });
});
