// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { $, fixture, onPage, leftClick, pointer, withToolkit } from "./testing";

withToolkit();

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

// Clicks that reached the page's own handlers, by button id.
function acted(): string[] {
  const seen: string[] = [];
  onPage("click", (event) => {
    const button = (event.target as Element).closest("button");
    if (button) seen.push(button.id);
  });
  return seen;
}

describe("a button that asks twice", () => {
  test("acts only on the second click, and is disarmed after it", () => {
    fixture(`<button class="danger" id="remove">remove</button>`);
    const seen = acted();
    const button = $("#remove");
    button.click();
    expect(seen).toEqual([]);
    expect(button.hasAttribute("data-armed")).toBe(true);
    button.click();
    expect(seen).toEqual(["remove"]);
    expect(button.hasAttribute("data-armed")).toBe(false);
  });

  test("a second click after three seconds only arms it again", () => {
    fixture(`<button class="danger" id="remove">remove</button>`);
    const seen = acted();
    const button = $("#remove");
    button.click();
    vi.advanceTimersByTime(2999);
    expect(button.hasAttribute("data-armed")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(button.hasAttribute("data-armed")).toBe(false);
    button.click();
    expect(seen).toEqual([]);
    expect(button.hasAttribute("data-armed")).toBe(true);
  });

  test.each([
    ["the pointer leaving", (button: Element) => pointer("pointerout", button, { relatedTarget: document.body })],
    ["the focus leaving", (button: Element) => button.dispatchEvent(new FocusEvent("focusout", { bubbles: true, relatedTarget: document.body }))],
  ])("%s disarms it", (_, leave) => {
    fixture(`<button class="danger" id="remove">remove <b>now</b></button>`);
    const seen = acted();
    const button = $("#remove");
    button.click();
    // Moving onto the button's own text is not leaving it.
    pointer("pointerout", button, { relatedTarget: $("#remove b") });
    expect(button.hasAttribute("data-armed")).toBe(true);
    leave(button);
    expect(button.hasAttribute("data-armed")).toBe(false);
    button.click();
    expect(seen).toEqual([]);
  });

  test("ordinary buttons act at once", () => {
    fixture(`<button id="open">open</button>`);
    const seen = acted();
    $("#open").click();
    expect(seen).toEqual(["open"]);
  });
});

describe("buttons in marked rows", () => {
  function rows() {
    fixture(`
      <table><tbody>
        <tr id="r0" data-marked><td>a</td><td><button id="open0">open</button> <button class="danger" id="drop0" aria-label="drop">×</button></td></tr>
        <tr id="r1"><td>b</td><td><button id="open1">open</button> <button class="danger" id="drop1" aria-label="drop">×</button></td></tr>
        <tr id="r2" data-marked><td>c</td><td><button id="open2">open</button> <button class="danger" id="drop2" aria-label="drop">×</button></td></tr>
        <tr id="r3" data-marked><td>d</td><td><button id="open3" disabled>open</button></td></tr>
      </tbody></table>`);
    return acted();
  }

  test("a click goes to the same button of every other marked row", () => {
    const seen = rows();
    leftClick($("#open2"));
    expect(seen.sort()).toEqual(["open0", "open2"]);
  });

  test("asking twice happens in every marked row at once", () => {
    const seen = rows();
    $("#drop0").click();
    expect(seen).toEqual([]);
    expect(["drop0", "drop1", "drop2"].map((id) => $(`#${id}`).hasAttribute("data-armed"))).toEqual([true, false, true]);
    $("#drop0").click();
    expect(seen.sort()).toEqual(["drop0", "drop2"]);
  });

  test("an armed twin is disarmed first when the clicked button was not armed", () => {
    const seen = rows();
    // Only row 2's button is armed (say, clicked before row 0 was marked).
    $("#r0").removeAttribute("data-marked");
    $("#drop2").click();
    $("#r0").setAttribute("data-marked", "");
    $("#drop0").click();
    expect(seen).toEqual([]);
    expect($("#drop0").hasAttribute("data-armed")).toBe(true);
    expect($("#drop2").hasAttribute("data-armed")).toBe(true);
    $("#drop0").click();
    expect(seen.sort()).toEqual(["drop0", "drop2"]);
  });

  test("a button outside the marks acts alone", () => {
    const seen = rows();
    $("#open1").click();
    expect(seen).toEqual(["open1"]);
  });
});
