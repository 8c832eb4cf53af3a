// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";

import { setAlertSink } from "./alerts";
import type { saveDetail } from "./editfield";
import { $, fixture, press, withToolkit } from "./testing";

withToolkit();

let alerts: string[];
beforeEach(() => {
  alerts = [];
  setAlertSink((message) => alerts.push(message));
});
afterEach(() => setAlertSink(null));

// A field holding the stored URL; `answer` decides how each save ends.
function field(answer: (text: string) => Promise<unknown> | undefined) {
  fixture(`
    <label>url <input id="url" data-edit value="http://db:8123" aria-describedby="url-error"></label>
    <span id="url-error"></span>
    <button id="other">other</button>`);
  const saves: string[] = [];
  const input = $<HTMLInputElement>("#url");
  input.addEventListener("save", (event) => {
    const detail = (event as CustomEvent<saveDetail>).detail;
    saves.push(detail.text);
    const promise = answer(detail.text);
    if (promise) detail.wait(promise);
  });
  return { input, saves };
}

function type(input: HTMLInputElement, text: string): void {
  input.focus();
  input.value = text;
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("committing", () => {
  test.each([
    ["Enter", (input: HTMLInputElement) => press("Enter", {}, input)],
    ["a change", (input: HTMLInputElement) => input.dispatchEvent(new Event("change", { bubbles: true }))],
  ])("%s saves the typed value, which becomes the stored one", (_, commit) => {
    const { input, saves } = field(() => undefined);
    type(input, "http://db:9000");
    commit(input);
    expect(saves).toEqual(["http://db:9000"]);
    expect(input.defaultValue).toBe("http://db:9000");
  });

  test("an unchanged value is not saved", () => {
    const { input, saves } = field(() => undefined);
    type(input, "http://db:8123");
    press("Enter", {}, input);
    expect(saves).toEqual([]);
  });

  test("the field is busy until the save settles, and a commit meanwhile is ignored", async () => {
    let finish!: () => void;
    const { input, saves } = field(() => new Promise<void>((done) => (finish = done)));
    type(input, "http://db:9000");
    press("Enter", {}, input);
    expect(input.getAttribute("aria-busy")).toBe("true");
    expect(input.defaultValue).toBe("http://db:8123");
    type(input, "http://db:9001");
    press("Enter", {}, input);
    expect(saves).toEqual(["http://db:9000"]);
    finish();
    await settle();
    expect(input.hasAttribute("aria-busy")).toBe(false);
    // The committed text is stored; what was typed since stays in the field.
    expect(input.defaultValue).toBe("http://db:9000");
    expect(input.value).toBe("http://db:9001");
  });

  test("every listener's promise is waited for", async () => {
    const { input } = field(() => Promise.resolve());
    let late!: (reason: string) => void;
    input.addEventListener("save", (event) => (event as CustomEvent<saveDetail>).detail.wait(new Promise((_, fail) => (late = fail))));
    type(input, "x");
    press("Enter", {}, input);
    await settle();
    expect(input.getAttribute("aria-busy")).toBe("true");
    late("refused");
    await settle();
    expect(input.getAttribute("aria-invalid")).toBe("true");
  });
});

describe("a failed save", () => {
  const refused = 'saving server "local" failed: the url has no host';

  async function failed() {
    const made = field(() => Promise.reject(refused));
    type(made.input, "http://");
    press("Enter", {}, made.input);
    await settle();
    return made;
  }

  test("keeps the typed value, shows the error in place and on the alert line", async () => {
    const { input } = await failed();
    expect(input.value).toBe("http://");
    expect(input.defaultValue).toBe("http://db:8123");
    expect(input.validationMessage).toBe(refused);
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect($("#url-error").textContent).toBe(refused);
    expect(alerts).toEqual([refused]);
  });

  test("typing clears the error", async () => {
    const { input } = await failed();
    type(input, "http://db");
    expect(input.validationMessage).toBe("");
    expect(input.hasAttribute("aria-invalid")).toBe(false);
    expect($("#url-error").textContent).toBe("");
  });

  test("Escape clears the error, restores the stored value and leaves the field", async () => {
    const { input, saves } = await failed();
    expect(press("Escape", {}, input)).toBe(false);
    expect(input.value).toBe("http://db:8123");
    expect(input.hasAttribute("aria-invalid")).toBe(false);
    expect(document.activeElement).not.toBe(input);
    // Leaving restored, so the change that follows saves nothing.
    input.dispatchEvent(new Event("change", { bubbles: true }));
    expect(saves).toEqual(["http://"]);
  });
});
