// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { $, fixture, onPage, press, withToolkit } from "./testing";

withToolkit();

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

// The panes toolbar of a workspace, in small.
function toolbar(): string[] {
  const clicks: string[] = [];
  fixture(`
    <div class="toolbar">
      <button data-hotkey="b">browse</button>
      <button data-hotkey="s h" aria-pressed="true">s<u>h</u>ape</button>
      <button data-hotkey="s r">row <kbd>s r</kbd></button>
      <button data-hotkey="s c" disabled>charts</button>
      <button data-hotkey="s s" aria-label="schema pane">schema</button>
      <button data-hotkey="g g, Control+g">go</button>
      <input id="search" type="search" data-hotkey="f" value="old text">
    </div>
    <footer><span data-key-hints></span></footer>`);
  onPage("click", (event) => {
    const target = event.target as HTMLElement;
    if (target.matches("button")) clicks.push(target.textContent!.trim());
  });
  return clicks;
}

const hints = () => $("[data-key-hints]").textContent;
const nexts = () => Array.from(document.querySelectorAll("[data-next]"), (element) => element.textContent!.trim());

describe("sequences", () => {
  test("s shows every key that may follow with its target, and s h clicks the shape chip", () => {
    const clicks = toolbar();
    expect(press("s")).toBe(false);
    expect(clicks).toEqual([]);
    const captions = Array.from(document.querySelectorAll("[data-key-hints] kbd"), (caption) => caption.textContent);
    expect(captions).toEqual(["s", "h", "r", "c", "s"]);
    const labels = Array.from(document.querySelectorAll("[data-key-hints] [data-hint]"), (hint) => hint.textContent);
    // The key captions inside a target are not part of its label; a disabled target shows "…".
    expect(labels).toEqual(["h shape", "r row", "c …", "s schema pane"]);
    expect(nexts()).toEqual(["shape", "row s r", "charts", "schema"]);

    press("h");
    expect(clicks).toEqual(["shape"]);
    expect(hints()).toBe("");
    expect(nexts()).toEqual([]);
  });

  test("a key that does not continue the sequence starts afresh with itself", () => {
    const clicks = toolbar();
    press("s");
    press("b");
    expect(clicks).toEqual(["browse"]);
    expect(hints()).toBe("");
    // "g" does not continue "s" but begins "g g".
    press("s");
    press("g");
    expect(clicks).toEqual(["browse"]);
    expect(nexts()).toEqual(["go"]);
    press("g");
    expect(clicks).toEqual(["browse", "go"]);
  });

  test("after a second without the next key the sequence is dropped", () => {
    const clicks = toolbar();
    press("s");
    vi.advanceTimersByTime(999);
    expect(nexts()).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(nexts()).toEqual([]);
    expect(hints()).toBe("");
    press("h");
    expect(clicks).toEqual([]);
  });

  test("each press restarts the wait", () => {
    const clicks = toolbar();
    press("g");
    vi.advanceTimersByTime(800);
    press("s");
    vi.advanceTimersByTime(800);
    press("h");
    expect(clicks).toEqual(["shape"]);
  });
});

describe("targets", () => {
  test("a text field bound to a key takes the focus with its text selected", () => {
    toolbar();
    press("f");
    const search = $<HTMLInputElement>("#search");
    expect(document.activeElement).toBe(search);
    expect([search.selectionStart, search.selectionEnd]).toEqual([0, "old text".length]);
  });

  test("the first enabled and visible element of a group acts", () => {
    const clicks: string[] = [];
    fixture(`
      <button data-hotkey="r" disabled>first</button>
      <div hidden><button data-hotkey="r">second</button></div>
      <div inert><button data-hotkey="r">kept screen</button></div>
      <button data-hotkey="r">third</button>
      <button data-hotkey="r">fourth</button>`);
    onPage("click", (event) => clicks.push((event.target as Element).textContent!));
    press("r");
    expect(clicks).toEqual(["third"]);
  });

  test("one element may carry several bindings", () => {
    const clicks = toolbar();
    press("g", { ctrl: true });
    expect(clicks).toEqual(["go"]);
  });
});

describe("presses the bindings leave alone", () => {
  test.each([
    ["typed into a text box", "input", "b", {}, false],
    ["typed into a text area", "textarea", "b", {}, false],
    ["typed into an editable element", "[contenteditable]", "b", {}, false],
    ["with Control in a text box", "input", "g", { ctrl: true }, true],
    ["in a checkbox", "[type=checkbox]", "b", {}, true],
  ])("%s", (_, css, key, held, acts) => {
    const clicks = toolbar();
    fixture(`<div id="fields"><input type="text"><textarea></textarea><div contenteditable="true">x</div><input type="checkbox"></div>`);
    const field = $(`#fields ${css}`);
    field.focus();
    press(key, held, field);
    expect(clicks.length > 0).toBe(acts);
  });

  test("a press already handled, a repeat and a bare modifier do nothing", () => {
    const clicks = toolbar();
    const handled = (event: KeyboardEvent) => event.preventDefault();
    document.body.addEventListener("keydown", handled);
    press("b");
    document.body.removeEventListener("keydown", handled);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "b", code: "KeyB", repeat: true, bubbles: true }));
    press("Shift", { shift: true });
    expect(clicks).toEqual([]);
    // A bare modifier does not break a sequence either.
    press("s");
    press("Shift", { shift: true });
    press("h");
    expect(clicks).toEqual(["shape"]);
  });
});

describe("Enter on a focused table row", () => {
  function rows(extra = "") {
    const clicks: string[] = [];
    fixture(`
      ${extra}
      <table><tbody>
        <tr tabindex="0" id="one"><td>one</td></tr>
        <tr tabindex="-1" id="two"><td>two</td></tr>
      </tbody></table>`);
    onPage("click", (event) => {
      const target = event.target as Element;
      const shifted = event.shiftKey ? "+shift" : "";
      clicks.push(target.id + shifted);
    });
    return clicks;
  }

  test("clicks the row, with the press's modifiers", () => {
    const clicks = rows();
    $("#two").focus();
    press("Enter", { shift: true });
    $("#one").focus();
    press("Enter");
    expect(clicks).toEqual(["two+shift", "one"]);
  });

  test("an element bound to Enter takes it instead", () => {
    const clicks = rows(`<button data-hotkey="Enter" id="bound">run</button>`);
    $("#one").focus();
    press("Enter");
    expect(clicks).toEqual(["bound"]);
  });

  test("Enter elsewhere clicks nothing", () => {
    const clicks = rows(`<button id="elsewhere">x</button>`);
    $("#elsewhere").focus();
    press("Enter");
    expect(clicks).toEqual([]);
  });
});
