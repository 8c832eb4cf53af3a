// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { $, fixture, pointer, press, recordEvents, withToolkit } from "./testing";

withToolkit();

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

// A table row with a menu: open, a disabled item, a submenu "copy as", and drop.
function page(): void {
  fixture(`
    <button id="before">before</button>
    <div id="scroller" style="overflow: auto"><table><tbody>
      <tr data-menu="table-menu" id="row"><td>events</td></tr>
    </tbody></table></div>
    <menu id="table-menu" popover>
      <button role="menuitem" data-action="open">open</button>
      <button role="menuitem" data-action="truncate" disabled>truncate</button>
      <button role="menuitem" data-submenu="copy-menu" id="copy-as">copy as</button>
      <button role="menuitem" data-action="drop">drop</button>
    </menu>
    <menu id="copy-menu" popover>
      <button role="menuitem" data-action="copy-csv">csv</button>
      <button role="menuitem" data-action="copy-tsv">tsv</button>
    </menu>`);
}

function open(): boolean {
  $("#before").focus();
  return pointer("contextmenu", $("#row td"), { button: 2, clientX: 30, clientY: 40 });
}

const focusedText = () => document.activeElement?.textContent;
const isOpen = (id: string) => $(`#${id}`).hasAttribute("data-open");

describe("opening", () => {
  test("a right click opens the menu at the pointer with its first item focused, and nothing else", () => {
    page();
    expect(open()).toBe(false);
    expect(isOpen("table-menu")).toBe(true);
    expect([$("#table-menu").style.left, $("#table-menu").style.top]).toEqual(["30px", "40px"]);
    expect(focusedText()).toBe("open");
  });

  test("an element without a menu keeps the platform's right click", () => {
    page();
    expect(pointer("contextmenu", $("#before"), { button: 2 })).toBe(true);
  });
});

describe("choosing", () => {
  test("an item tells the element the menu was opened for, closes the menu and gives the focus back", () => {
    const chosen = recordEvents("menu");
    page();
    open();
    $("#table-menu [data-action=drop]").click();
    expect(chosen.map((event) => [event.target.id, event.detail])).toEqual([["row", { action: "drop" }]]);
    expect(isOpen("table-menu")).toBe(false);
    expect(document.activeElement?.id).toBe("before");
  });

  test("a submenu item chooses from its submenu", () => {
    const chosen = recordEvents("menu");
    page();
    open();
    $("#copy-as").click();
    expect(isOpen("copy-menu")).toBe(true);
    expect(focusedText()).toBe("csv");
    $("#copy-menu [data-action=copy-tsv]").click();
    expect(chosen.map((event) => event.detail)).toEqual([{ action: "copy-tsv" }]);
    expect([isOpen("table-menu"), isOpen("copy-menu")]).toEqual([false, false]);
  });
});

describe("keys", () => {
  test.each([
    [["ArrowDown"], "copy as"],
    [["ArrowDown", "ArrowDown"], "drop"],
    [["ArrowDown", "ArrowDown", "ArrowDown"], "open"],
    [["ArrowUp"], "drop"],
    [["End"], "drop"],
    [["End", "Home"], "open"],
  ])("%j moves among the enabled items, wrapping", (keys, expected) => {
    page();
    open();
    for (const key of keys) expect(press(key)).toBe(false);
    expect(focusedText()).toBe(expected);
  });

  test("ArrowRight opens a submenu on its first item, ArrowLeft closes it", () => {
    page();
    open();
    press("ArrowDown");
    press("ArrowRight");
    expect(isOpen("copy-menu")).toBe(true);
    expect(focusedText()).toBe("csv");
    press("ArrowDown");
    expect(focusedText()).toBe("tsv");
    press("ArrowLeft");
    expect(isOpen("copy-menu")).toBe(false);
    expect(focusedText()).toBe("copy as");
  });

  test("Tab closes every level and gives the focus back", () => {
    page();
    open();
    press("ArrowDown");
    press("ArrowRight");
    expect(press("Tab")).toBe(false);
    expect([isOpen("table-menu"), isOpen("copy-menu")]).toEqual([false, false]);
    expect(document.activeElement?.id).toBe("before");
  });

  test("Escape closes the innermost level, and the page's Escape does nothing meanwhile", () => {
    const backs = recordEvents("back");
    page();
    open();
    press("ArrowDown");
    press("ArrowRight");
    press("Escape");
    expect([isOpen("table-menu"), isOpen("copy-menu")]).toEqual([true, false]);
    press("Escape");
    expect(isOpen("table-menu")).toBe(false);
    expect(backs).toEqual([]);
  });

  test("key bindings inside an open menu's items are not the page's", () => {
    // The page's own "d" comes first in the document.
    fixture(`<button data-hotkey="d" id="page-d">page d</button>`);
    page();
    $("#table-menu [data-action=drop]").setAttribute("data-hotkey", "d");
    const chosen = recordEvents("menu");
    const clicked = recordEvents("click");
    open();
    press("d");
    expect(chosen.map((event) => event.detail)).toEqual([{ action: "drop" }]);
    expect(clicked.some((event) => event.target.id === "page-d")).toBe(false);
  });
});

describe("the pointer and submenus", () => {
  function hover(element: Element, from: Element | null = null): void {
    if (from) pointer("pointerout", from, { relatedTarget: element });
    pointer("pointerover", element, { relatedTarget: from });
  }

  test("hovering a submenu item opens its submenu", () => {
    page();
    open();
    hover($("#copy-as"));
    expect(isOpen("copy-menu")).toBe(true);
    // Hovering does not take the submenu's first item into focus.
    expect(focusedText()).toBe("copy as");
  });

  test("leaving into the parent menu closes the submenu after 400 ms", () => {
    page();
    open();
    hover($("#copy-as"));
    hover($("#table-menu [data-action=drop]"), $("#copy-as"));
    vi.advanceTimersByTime(399);
    expect(isOpen("copy-menu")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(isOpen("copy-menu")).toBe(false);
    expect(isOpen("table-menu")).toBe(true);
  });

  test("reaching the submenu within 400 ms keeps it open", () => {
    page();
    open();
    hover($("#copy-as"));
    const other = $("#table-menu [data-action=drop]");
    hover(other, $("#copy-as"));
    vi.advanceTimersByTime(200);
    hover($("#copy-menu [data-action=copy-csv]"), other);
    vi.advanceTimersByTime(1000);
    expect(isOpen("copy-menu")).toBe(true);
  });

  test("leaving in any other direction closes it at once", () => {
    page();
    open();
    hover($("#copy-as"));
    hover($("#before"), $("#copy-as"));
    expect(isOpen("copy-menu")).toBe(false);
    expect(isOpen("table-menu")).toBe(true);
  });

  test("moving into the submenu itself keeps it", () => {
    page();
    open();
    hover($("#copy-as"));
    hover($("#copy-menu [data-action=copy-csv]"), $("#copy-as"));
    vi.advanceTimersByTime(1000);
    expect(isOpen("copy-menu")).toBe(true);
  });
});

describe("dismissing", () => {
  test.each([
    ["a press outside", () => pointer("pointerdown", $("#before"), { buttons: 1 })],
    ["scrolling outside", () => $("#scroller").dispatchEvent(new Event("scroll"))],
    ["the window losing the focus", () => window.dispatchEvent(new Event("blur"))],
  ])("%s closes the menu", (_, dismiss) => {
    page();
    open();
    press("ArrowDown");
    press("ArrowRight");
    dismiss();
    expect([isOpen("table-menu"), isOpen("copy-menu")]).toEqual([false, false]);
  });

  test("scrolling or pressing inside the menu keeps it", () => {
    page();
    open();
    $("#table-menu").dispatchEvent(new Event("scroll"));
    pointer("pointerdown", $("#table-menu [data-action=open]"), { buttons: 1 });
    expect(isOpen("table-menu")).toBe(true);
  });
});
