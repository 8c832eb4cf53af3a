// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Tests resolve "svelte" to its server build; the card runs in the page, with the client's, whose DOM
// setup the compiled card imports on its own.
vi.mock("svelte", () => import("../../../node_modules/svelte/src/index-client.js"));
vi.mock("svelte/internal/init-operations", () => import("../../../node_modules/svelte/src/internal/init-operations.js"));

import { flushSync, mount, unmount } from "svelte";

import FacetCard from "./FacetCard.svelte";
import { useBridge } from "../../lib/bridge";
import type { Config } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";
import { frame } from "../../lib/state/frame.svelte";
import { fakeWindow, settle } from "../browser/fake_window";
import { memoryStore } from "../browser/storage";
import { tableBrowser } from "../browser/table_browser.svelte";
import { events } from "../browser/test_fixtures";
import { freshView } from "../browser/view";

const ref = "events.event_type";
const config = { views: { server: "", password: "" }, servers: { local: { driver: "clickhouse", features: {} } } } as unknown as Config;

let window: ReturnType<typeof fakeWindow>;
let stop: (() => void) | undefined;
let card: ReturnType<typeof mount> | undefined;

beforeEach(() => {
  window = fakeWindow();
  frame.config = config;
  frame.start = { database: "demo", table: "events" };
});
afterEach(() => {
  if (card) unmount(card);
  card = undefined;
  stop?.();
  stop = undefined;
  useBridge(undefined);
  vi.useRealTimers();
});

// The search texts of the Facet calls made since the last look.
function facetTexts(): unknown[] {
  const asked = window.calls.filter((one) => one.method === "Facet");
  window.calls.splice(0, window.calls.length, ...window.calls.filter((one) => one.method !== "Facet"));
  return asked.map((one) => one.args[2]);
}

// A browser with the events table open, and one card on `ref` whose box held `text` when it was made.
async function cardWith(text: string) {
  let browser!: tableBrowser;
  stop = $effect.root(() => {
    browser = new tableBrowser("local", memoryStore());
  });
  window.take("Columns").resolve(events);
  await settle();
  browser.view!.texts[ref] = text;
  const props = $state({ browser, view: browser.view!, ref, onremove: () => {} });
  card = mount(FacetCard, { target: document.body, props });
  flushSync();
  return { browser, props };
}

describe("facet card", () => {
  it("follows the search text of a view that replaced the one it was made with", async () => {
    const { browser, props } = await cardWith("cl");
    expect(facetTexts()).toEqual(["cl"]);

    const replaced = freshView("events", events);
    replaced.texts[ref] = "vi";
    browser.view = replaced;
    props.view = browser.view;
    flushSync();
    expect(facetTexts()).toEqual(["vi"]);
    expect(document.querySelector<HTMLInputElement>("input[type=search]")?.value).toBe("vi");

    browser.view = freshView("events", events);
    props.view = browser.view;
    flushSync();
    expect(facetTexts()).toEqual([""]);
  });

  it("asks once, 300 ms after the last keystroke, with the typed text", async () => {
    await cardWith("");
    facetTexts();
    vi.useFakeTimers();
    const box = document.querySelector<HTMLInputElement>("input[type=search]")!;
    for (const text of ["c", "cl", "cli"]) {
      box.value = text;
      box.dispatchEvent(new Event("input", { bubbles: true }));
      flushSync();
    }
    expect(facetTexts()).toEqual([]);
    vi.advanceTimersByTime(300);
    flushSync();
    expect(facetTexts()).toEqual(["cli"]);
  });

  it("drops the answer of a call still pending when the card goes", async () => {
    await cardWith("");
    const pending = window.take("Facet");
    unmount(card!);
    card = undefined;
    failures.alert = undefined;
    pending.reject("cancelled by a newer ask");
    await settle();
    expect(failures.alert).toBeUndefined();
  });

  it("marks a first answer from part of the rows, then shows the exact counts in its place", async () => {
    await cardWith("");
    const title = () => document.querySelector(".facet-card .title")?.textContent;
    const note = () => document.querySelector("[aria-label='approximate counts']")?.textContent ?? "";
    window.take("Facet").resolve({ counts: [{ value: "view", count: 4200 }, { value: "buy", count: 300 }], values: 2, exact: false, share: 0.12 });
    await settle();
    flushSync();
    expect(title()).toContain("≈ 2");
    expect(note()).toBe("≈ from 12 % of rows");
    expect(document.body.textContent).toContain("4,200");

    const exact = window.take("Facet");
    expect(exact.args[0]).toMatchObject({ exact: true });
    exact.resolve({ counts: [{ value: "view", count: 4187 }, { value: "buy", count: 296 }], values: 2, exact: true, share: 1 });
    await settle();
    flushSync();
    expect(title()).not.toContain("≈");
    expect(note()).toBe("");
    expect(document.body.textContent).toContain("4,187");
    expect(document.body.textContent).not.toContain("4,200");
  });

  it("marks counts cut at the server's read limit and asks no more", async () => {
    await cardWith("");
    const note = () => document.querySelector("[aria-label='approximate counts']")?.textContent ?? "";
    window.take("Facet").resolve({ counts: [{ value: "view", count: 900 }], values: 1, exact: false, share: 0, cut: true });
    await settle();
    flushSync();
    expect(document.querySelector(".facet-card .title")?.textContent).toContain("≈ 1");
    expect(note()).toBe("≈ cut at the read limit");
    expect(window.calls.filter((one) => one.method === "Facet")).toEqual([]);
  });
});
