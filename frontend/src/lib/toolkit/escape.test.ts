// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { $, fixture, leftClick, press, recordEvents, withToolkit } from "./testing";

withToolkit();

// Everything Escape may be offered to: an edit field, a search box, a field in an input group, a plain
// field, a tip to pin, a table to mark, and a button to hold the focus.
function page(): void {
  fixture(`
    <input id="name" data-edit value="stored">
    <input id="search" type="search" value="abc">
    <div role="group"><input id="grouped" value="x"></div>
    <input id="plain" value="y">
    <span id="tipped" data-tip="a tip">?</span>
    <table id="rows"><tbody><tr id="row"><td>a</td></tr></tbody></table>
    <button id="button">b</button>`);
}

function pinTip(): void {
  $("#tipped").dispatchEvent(new MouseEvent("pointerover", { bubbles: true }));
  leftClick($("#tipped"));
}

const pinnedTips = () => document.querySelectorAll(".tip[data-pinned]").length;
const marks = () => document.querySelectorAll("[data-marked]").length;

describe("Escape is offered in turn", () => {
  test("an edit field takes it first: restored, and the focus leaves it", () => {
    const backs = recordEvents("back");
    page();
    leftClick($("#row td"));
    pinTip();
    const field = $<HTMLInputElement>("#name");
    field.focus();
    field.value = "typed";
    press("Escape");
    expect([field.value, document.activeElement === field, pinnedTips(), marks(), backs.length]).toEqual(["stored", false, 1, 1, 0]);
  });

  test("a search box with text is emptied and tells the page", () => {
    page();
    const inputs: string[] = [];
    const search = $<HTMLInputElement>("#search");
    search.addEventListener("input", () => inputs.push(search.value));
    search.focus();
    press("Escape");
    expect([search.value, inputs, document.activeElement === search]).toEqual(["", [""], true]);
  });

  test("an empty search box passes it on, down to the marks", () => {
    page();
    leftClick($("#row td"));
    const search = $<HTMLInputElement>("#search");
    search.value = "";
    search.focus();
    press("Escape");
    expect(marks()).toBe(0);
  });

  test("a field in an input group lets go of the focus", () => {
    page();
    $("#grouped").focus();
    press("Escape");
    expect(document.activeElement?.id).not.toBe("grouped");
  });

  test("then the last pinned tip goes, one per press", () => {
    page();
    pinTip();
    $("#tipped").dispatchEvent(new MouseEvent("pointerout", { bubbles: true }));
    // A second pin, without a press between that would unpin the first.
    $("#tipped").dispatchEvent(new MouseEvent("pointerover", { bubbles: true }));
    $("#tipped").click();
    expect(pinnedTips()).toBe(2);
    $("#plain").focus();
    press("Escape");
    expect(pinnedTips()).toBe(1);
  });

  test("then the marks of all tables are cleared", () => {
    const backs = recordEvents("back");
    page();
    leftClick($("#row td"));
    $("#button").focus();
    press("Escape");
    expect([marks(), backs.length]).toEqual([0, 0]);
  });

  test("and last, back goes to the focused element", () => {
    const backs = recordEvents("back");
    page();
    $("#button").focus();
    expect(press("Escape")).toBe(false);
    expect(backs.map((event) => event.target.id)).toEqual(["button"]);
  });

  test("with nothing focused, back goes to the body", () => {
    const backs = recordEvents("back");
    page();
    press("Escape");
    expect(backs.map((event) => event.target)).toEqual([document.body]);
  });
});
