// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { $, fixture, pointer, press, withToolkit } from "./testing";

withToolkit();

function combo(): { input: HTMLInputElement; list: HTMLElement; chosen: string[] } {
  fixture(`
    <input role="combobox" aria-controls="servers" id="server">
    <ul id="servers" role="listbox" hidden>
      <li role="option" id="o-local">local</li>
      <li role="option" id="o-second">second</li>
      <li role="option" id="o-third">third</li>
    </ul>
    <button id="away">away</button>`);
  const chosen: string[] = [];
  const list = $("#servers");
  list.addEventListener("click", (event) => chosen.push((event.target as Element).textContent!));
  return { input: $<HTMLInputElement>("#server"), list, chosen };
}

const highlighted = () => Array.from(document.querySelectorAll("[role=option][aria-selected=true]"), (option) => option.textContent);

describe("combo boxes", () => {
  test("the list is open while the input has the focus", () => {
    const { input, list } = combo();
    input.focus();
    expect([list.hidden, input.getAttribute("aria-expanded")]).toEqual([false, "true"]);
    $("#away").focus();
    expect([list.hidden, input.getAttribute("aria-expanded")]).toEqual([true, "false"]);
  });

  test.each([
    [["ArrowDown"], ["local"]],
    [["ArrowDown", "ArrowDown"], ["second"]],
    [["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown"], ["third"]],
    [["ArrowUp"], ["local"]],
    [["ArrowDown", "ArrowDown", "ArrowUp", "ArrowUp", "ArrowUp"], ["local"]],
  ])("%j moves the highlight, clamped at the ends", (keys, expected) => {
    const { input } = combo();
    input.focus();
    for (const key of keys) expect(press(key)).toBe(false);
    expect(highlighted()).toEqual(expected);
  });

  test("Enter clicks the highlighted option, or the first", () => {
    const { input, chosen } = combo();
    input.focus();
    press("Enter");
    press("ArrowDown");
    press("ArrowDown");
    press("Enter");
    expect(chosen).toEqual(["local", "second"]);
    expect(input.getAttribute("aria-activedescendant")).toBe("o-second");
  });

  test("typing drops the highlight", () => {
    const { input } = combo();
    input.focus();
    press("ArrowDown");
    input.value = "s";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    expect(highlighted()).toEqual([]);
  });

  test("pressing an option keeps the focus in the input", () => {
    const { input } = combo();
    input.focus();
    expect(pointer("mousedown", $("#o-third"))).toBe(false);
  });
});
