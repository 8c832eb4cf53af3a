import { describe, expect, it } from "vitest";

import { fieldsOf, groupColumns } from "../browser/fields";
import { events } from "../browser/test_fixtures";
import { freshView } from "../browser/view";
import { between, setShown } from "./shown";

const view = freshView("events", events, "c");
const fields = fieldsOf(view, groupColumns(events), "demo", "events");

describe("shown columns", () => {
  it.each([
    [["events.ts"], ["events.status", "events.event_id"], true, ["events.event_id", "events.ts", "events.status"]],
    [["events.ts", "events.status"], ["events.ts"], false, ["events.status"]],
    [["u.name", "events.ts"], ["events.event_id"], true, ["events.event_id", "events.ts", "u.name"]],
    [["events.ts"], [], true, ["events.ts"]],
  ])("%j changed by %j to %s reads %j", (columns, refs, shown, after) => {
    expect(setShown(columns, fields, refs, shown)).toEqual(after);
  });

  it("takes the lines between two touched either way round", () => {
    expect(between([0, 1, 2, 3, 4], 3, 1)).toEqual([1, 2, 3]);
    expect(between([0, 1, 2, 3, 4], 1, 3)).toEqual([1, 2, 3]);
  });
});
