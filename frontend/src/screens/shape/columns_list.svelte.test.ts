// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Tests resolve "svelte" to its server build; the list runs in the page, with the client's, whose DOM setup
// the compiled list imports on its own.
vi.mock("svelte", () => import("../../../node_modules/svelte/src/index-client.js"));
vi.mock("svelte/internal/init-operations", () => import("../../../node_modules/svelte/src/internal/init-operations.js"));

import { flushSync, mount, unmount } from "svelte";

import ColumnsList from "./ColumnsList.svelte";
import { useBridge } from "../../lib/bridge";
import type { Config } from "../../lib/records";
import { frame } from "../../lib/state/frame.svelte";
import { fakeWindow, settle } from "../browser/fake_window";
import { memoryStore } from "../browser/storage";
import { tableBrowser } from "../browser/table_browser.svelte";
import { events } from "../browser/test_fixtures";

const config = { views: { server: "", password: "" }, servers: { local: { driver: "clickhouse", features: {} } } } as unknown as Config;

let window: ReturnType<typeof fakeWindow>;
let stop: (() => void) | undefined;
let list: ReturnType<typeof mount> | undefined;

beforeEach(() => {
  window = fakeWindow();
  frame.config = config;
  frame.start = { database: "demo", table: "events" };
});
afterEach(() => {
  if (list) unmount(list);
  list = undefined;
  stop?.();
  stop = undefined;
  useBridge(undefined);
});

// The field list of a browser with the events table open.
async function columnsList() {
  let browser!: tableBrowser;
  stop = $effect.root(() => {
    browser = new tableBrowser("local", memoryStore());
  });
  window.take("Columns").resolve(events);
  await settle();
  const props = $state({ browser, view: browser.view! });
  list = mount(ColumnsList, { target: document.body, props });
  flushSync();
  return browser;
}

function press(box: HTMLInputElement, key: string): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  box.dispatchEvent(event);
  flushSync();
  return event;
}

describe("the field list", () => {
  it("Enter on a line's check box flips it, as Space does; other keys leave it", async () => {
    const browser = await columnsList();
    const ref = browser.view!.columns[0];
    const box = document.querySelector<HTMLInputElement>(`input[type=checkbox][aria-label="show ${browser.label(ref)}"]`)!;
    expect(box.checked).toBe(true);

    const enter = press(box, "Enter");
    expect(enter.defaultPrevented).toBe(true);
    expect(browser.view!.columns).not.toContain(ref);
    expect(box.checked).toBe(false);

    press(box, "Enter");
    expect(browser.view!.columns).toContain(ref);

    press(box, "a");
    expect(browser.view!.columns).toContain(ref);
  });
});
