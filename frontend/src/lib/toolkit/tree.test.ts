// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { $, fixture, leftClick, press, recordEvents, withToolkit } from "./testing";

withToolkit();

const settled = () => new Promise((done) => setTimeout(done, 0));

// A server with two databases; the first is open, the second closed. The toolkit puts the rows in the
// Tab order once they are drawn.
async function tree(): Promise<void> {
  fixture(`
    <table role="treegrid"><tbody>
      <tr aria-level="1" aria-expanded="true" id="server"><td>local</td></tr>
      <tr aria-level="2" aria-expanded="true" id="default"><td>default</td></tr>
      <tr aria-level="3" id="events"><td>events</td></tr>
      <tr aria-level="3" id="users"><td>users <button id="menu">…</button></td></tr>
      <tr aria-level="2" aria-expanded="false" id="system"><td>system</td></tr>
    </tbody></table>`);
  await settled();
}

const focusedId = () => document.activeElement?.id;
const reachable = () => Array.from(document.querySelectorAll("tr[tabindex='0']"), (row) => row.id);

describe("keys on a focused row", () => {
  // start row, key, focus after, expand requests
  test.each([
    ["server", "ArrowDown", "default", []],
    ["users", "ArrowDown", "system", []],
    ["system", "ArrowDown", "system", []],
    ["default", "ArrowUp", "server", []],
    ["server", "ArrowUp", "server", []],
    ["system", "ArrowRight", "system", [["system", true]]],
    ["default", "ArrowRight", "events", []],
    ["events", "ArrowRight", "events", []],
    ["default", "ArrowLeft", "default", [["default", false]]],
    ["users", "ArrowLeft", "default", []],
    ["system", "ArrowLeft", "server", []],
    ["server", "ArrowLeft", "server", [["server", false]]],
  ])("%s %s", async (start, key, after, expanded) => {
    const events = recordEvents("expand");
    await tree();
    $(`#${start}`).focus();
    expect(press(key)).toBe(false);
    expect(focusedId()).toBe(after);
    expect(events.map((event) => [event.target.id, (event.detail as { expanded: boolean }).expanded])).toEqual(expanded);
  });

  test("rows hidden under a closed parent are skipped", async () => {
    await tree();
    $("#events").hidden = true;
    $("#users").hidden = true;
    $("#default").focus();
    press("ArrowDown");
    expect(focusedId()).toBe("system");
  });
});

describe("clicks", () => {
  test("clicking an expandable row asks for the other state; a control inside it is left alone", async () => {
    const events = recordEvents("expand");
    await tree();
    leftClick($("#system td"));
    leftClick($("#default td"));
    leftClick($("#events td"));
    leftClick($("#menu"));
    expect(events.map((event) => [event.target.id, (event.detail as { expanded: boolean }).expanded])).toEqual([
      ["system", true],
      ["default", false],
    ]);
  });
});

describe("the Tab order", () => {
  test("holds the first row at first, then the focused row alone", async () => {
    await tree();
    expect(reachable()).toEqual(["server"]);
    $("#users").focus();
    expect(reachable()).toEqual(["users"]);
    press("ArrowUp");
    expect(reachable()).toEqual(["events"]);
  });

  test("a tree drawn later gets one reachable row", async () => {
    fixture(`<div id="later"></div>`);
    $("#later").innerHTML = `<table role="treegrid"><tbody><tr aria-level="1" id="a"><td>a</td></tr><tr aria-level="1" id="b"><td>b</td></tr></tbody></table>`;
    await settled();
    expect(reachable()).toEqual(["a"]);
  });
});
