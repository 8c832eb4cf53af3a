// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";

import { flushSync, mount, unmount } from "svelte";

import type { Config, ServerConfig } from "../../lib/records";
import { frame } from "../../lib/state/frame.svelte";
import { $, press, withToolkit } from "../../lib/toolkit/testing";
import { fakeWindow, settle } from "../browser/fake_window";
import { schemaState } from "./schema_state.svelte";
import ServerEdit from "./ServerEdit.svelte";

withToolkit();

const started: Config = {
  views: { server: "", password: "" },
  servers: {
    east: { driver: "clickhouse", url: "http://old:8123", user: "reader", password: "old", budget: "30s", login: "reader @ old:8123" },
  },
};

let window: ReturnType<typeof fakeWindow>;
let shown: ReturnType<typeof mount>;

// The edit rows of server east, as the tree draws them.
beforeEach(() => {
  window = fakeWindow();
  frame.config = started;
  const schema = new schemaState();
  schema.drivers = [{ name: "clickhouse", user: true, views: true }];
  const body = document.createElement("tbody");
  document.body.append(document.createElement("table"));
  document.querySelector("table")!.append(body);
  shown = mount(ServerEdit, { target: body, props: { server: "east", schema } });
  flushSync();
});
afterEach(() => {
  unmount(shown);
  frame.config = undefined;
});

// Types `text` into the field and commits it with Enter, as a user does.
function saveField(label: string, text: string): void {
  const field = $<HTMLInputElement>(`input[aria-label='${label}']`);
  field.focus();
  field.value = text;
  press("Enter", {}, field);
}

// Lets the backend answer a configuration change the way it does: the new configuration.
async function answer(method: string, change: (config: Config) => Config): Promise<unknown[]> {
  const pending = window.take(method);
  pending.resolve(change(frame.config!));
  await settle();
  flushSync();
  return pending.args;
}

describe("server fields", () => {
  test("a second field saved while the first is on its way sends the first field's new value", async () => {
    saveField("url of east", "http://new:8123");
    saveField("password of east", "secret");
    await settle();
    const [, first] = await answer("SaveServer", (config) => ({ ...config, servers: { east: { ...config.servers!.east, url: "http://new:8123" } } }));
    expect((first as ServerConfig).password).toBe("old");
    await settle();
    const [name, second] = window.take("SaveServer").args;
    expect(name).toBe("east");
    expect(second).toEqual({ driver: "clickhouse", url: "http://new:8123", user: "reader", password: "secret", budget: "30s" });
  });
});

describe("removing the server", () => {
  test("waits for a field save on its way, so the save's answer cannot bring the server back", async () => {
    saveField("url of east", "http://new:8123");
    // The button asks twice.
    $<HTMLButtonElement>("button[aria-label='remove east']").click();
    $<HTMLButtonElement>("button[aria-label='remove east']").click();
    await settle();
    expect(window.calls.map((one) => one.method)).toEqual(["SaveServer"]);
    await answer("SaveServer", (config) => ({ ...config, servers: { east: { ...config.servers!.east, url: "http://new:8123" } } }));
    await settle();
    const [name] = await answer("RemoveServer", (config) => ({ ...config, servers: {} }));
    expect([name, frame.config?.servers]).toEqual(["east", {}]);
  });
});

describe("the kept here box", () => {
  test("shows the configuration after a refused save: cleared again", async () => {
    const box = $<HTMLInputElement>("input[type='checkbox']");
    box.click();
    await settle();
    window.take("SaveViews").reject("the views table cannot be made");
    await settle();
    flushSync();
    expect([box.checked, frame.config?.views.server]).toEqual([false, ""]);
  });

  test("is ticked once the configuration names this server", async () => {
    const box = $<HTMLInputElement>("input[type='checkbox']");
    box.click();
    await settle();
    const [views] = await answer("SaveViews", (config) => ({ ...config, views: { server: "east", password: "" } }));
    expect(views).toEqual({ server: "east", password: "" });
    expect($<HTMLInputElement>("input[type='checkbox']").checked).toBe(true);
  });
});
