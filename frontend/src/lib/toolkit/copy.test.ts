// @vitest-environment jsdom
import { afterEach, describe, expect, test } from "vitest";

import { useBridge } from "../bridge";
import { $, fixture, leftClick, withToolkit } from "./testing";
import { virtualRows } from "./virtual";

withToolkit();

afterEach(() => useBridge(undefined));

// jsdom has no ClipboardEvent with data: a copy event carrying a small data store of the same shape.
function copyCommand(target: Element = document.activeElement ?? document.body): { taken: boolean; text: string | undefined } {
  const store = new Map<string, string>();
  const event = new Event("copy", { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, "clipboardData", { value: { setData: (type: string, text: string) => store.set(type, text) } });
  const untouched = target.dispatchEvent(event);
  return { taken: !untouched, text: store.get("text/plain") };
}

function rows(): HTMLTableRowElement[] {
  fixture(`
    <table id="rows">
      <thead><tr><th>id</th><th>name</th><th></th></tr></thead>
      <tbody>
        <tr><td>1</td><td>  first
              name </td><td data-actions><button>open</button></td></tr>
        <tr data-group><td colspan="3">group</td></tr>
        <tr><td>2</td><td>tab\tinside</td><td data-actions><button>open</button></td></tr>
        <tr><td>3</td><td><span>two</span> <b>parts</b></td><td data-actions></td></tr>
      </tbody>
    </table>`);
  return Array.from(document.querySelectorAll<HTMLTableRowElement>("#rows tbody tr:not([data-group])"));
}

describe("copying marked rows", () => {
  test("writes the cells of each marked row, squeezed, tab-separated, without the actions column", () => {
    const all = rows();
    leftClick(all[0].cells[0]);
    leftClick(all[2].cells[0], { shift: true });
    expect(copyCommand()).toEqual({ taken: true, text: "1\tfirst name\n2\ttab inside\n3\ttwo parts" });
  });

  test("takes the rows, not the focused cell's text", () => {
    fixture(`<table><tbody><tr tabindex="0" id="row"><td>a</td><td>b</td></tr></tbody></table>`);
    leftClick($("#row td"));
    $("#row").focus();
    expect(copyCommand($("#row"))).toEqual({ taken: true, text: "a\tb" });
  });

  test("tables in document order, rows joined by line breaks", () => {
    // Only one table holds marks at once, but a virtual table may keep marks the other never cleared.
    fixture(`<table id="lines"><tbody><tr data-index="0"><td>x</td></tr></tbody></table>`);
    const all = rows();
    const virtual = virtualRows($<HTMLTableElement>("#lines"), { count: 3, line: (index) => `line ${index}`, rowHeight: 20 });
    leftClick(all[1].cells[0]);
    leftClick($("#lines td"));
    // Marking the virtual table cleared the other: mark it again without going through a press.
    all[1].setAttribute("data-marked", "");
    expect(copyCommand().text).toBe("line 0\n2\ttab inside");
    virtual.destroy();
  });

  test.each([
    [
      "text is selected",
      () => {
        const range = document.createRange();
        range.selectNodeContents($("#rows td"));
        document.getSelection()!.addRange(range);
      },
    ],
    ["the focus is in a text field", () => $("#box").focus()],
    [
      "a form field holds a selection",
      () => {
        const box = $<HTMLInputElement>("#box");
        box.value = "selected";
        box.setSelectionRange(0, 3);
        $("#elsewhere").focus();
      },
    ],
  ])("the platform's copy applies when %s", (_, arrange) => {
    const all = rows();
    fixture(`<input id="box"><button id="elsewhere">x</button>`);
    leftClick(all[0].cells[0]);
    arrange();
    expect(copyCommand()).toEqual({ taken: false, text: undefined });
  });

  test("without marks nothing is taken", () => {
    rows();
    expect(copyCommand()).toEqual({ taken: false, text: undefined });
  });
});

describe("copying a selection over middle-split texts", () => {
  test("gives the selection as plain text", () => {
    fixture(`<p id="line">status: <span data-middle><span>listing the t</span><span>ables failed</span></span> done</p>`);
    const range = document.createRange();
    range.selectNodeContents($("#line"));
    document.getSelection()!.addRange(range);
    expect(copyCommand()).toEqual({ taken: true, text: "status: listing the tables failed done" });
  });

  test("leaves other selections to the platform", () => {
    fixture(`<p id="plain">just text</p><span data-middle><span>a</span><span>b</span></span>`);
    const range = document.createRange();
    range.selectNodeContents($("#plain"));
    document.getSelection()!.addRange(range);
    expect(copyCommand().taken).toBe(false);
  });
});

describe("the clipboard operation", () => {
  test("copyText hands the text to the window and tells whether it took it", async () => {
    const given: string[] = [];
    useBridge({ app: {}, shell: { setClipboardText: async (text) => (given.push(text), true) } });
    const { copyText } = await import("./clipboard");
    expect(await copyText("a\tb")).toBe(true);
    expect(given).toEqual(["a\tb"]);
  });
});
