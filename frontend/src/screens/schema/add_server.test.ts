// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";

import { flushSync, mount, unmount } from "svelte";

import { call } from "../../lib/bridge";
import type { Config } from "../../lib/records";
import { failures } from "../../lib/state/failures.svelte";
import { frame } from "../../lib/state/frame.svelte";
import { $, withToolkit } from "../../lib/toolkit/testing";
import { fakeWindow, settle } from "../browser/fake_window";
import AddServer from "./AddServer.svelte";
import { schemaState } from "./schema_state.svelte";

withToolkit();

const empty: Config = { views: { server: "", password: "" }, servers: {} };

let window: ReturnType<typeof fakeWindow>;
let shown: ReturnType<typeof mount> | undefined;

function show(config: Config | undefined, drivers = ["clickhouse", "local"]): schemaState {
  frame.config = config;
  const schema = new schemaState();
  schema.drivers = drivers.map((name) => ({ name, user: name !== "local", views: true }));
  const body = document.createElement("tbody");
  document.body.append(document.createElement("table"));
  document.querySelector("table")!.append(body);
  shown = mount(AddServer, { target: body, props: { schema } });
  flushSync();
  return schema;
}

// Types into a box of the form, as a user does.
function type(label: string, text: string): void {
  const box = $<HTMLInputElement>(`input[aria-label='${label}']`);
  box.value = text;
  box.dispatchEvent(new Event("input", { bubbles: true }));
  flushSync();
}

beforeEach(() => {
  window = fakeWindow();
});
afterEach(() => {
  if (shown) unmount(shown);
  shown = undefined;
  document.body.replaceChildren();
  frame.config = undefined;
});

const offer = () => document.querySelector(".demo-offer button");

describe("the demo offer", () => {
  test.each([
    ["no server configured", empty, ["clickhouse", "local"], true],
    ["the configuration not known yet", undefined, ["clickhouse", "local"], false],
    ["a server configured", { ...empty, servers: { east: { driver: "clickhouse", url: "http://e", user: "", password: "" } } }, ["clickhouse", "local"], false],
    ["no local engine in this program", empty, ["clickhouse"], false],
  ] as const)("%s: offered %s", (_, config, drivers, offered) => {
    show(config as Config | undefined, [...drivers]);
    expect(offer() !== null).toBe(offered);
  });

  test("adds a local server that loads the demo and keeps the saved views there", async () => {
    show(empty);
    (offer() as HTMLButtonElement).click();
    await settle();
    const added = window.take("AddServer");
    expect(added.args).toEqual(["demo", { driver: "local", url: "", user: "", password: "", demo: "yes" }]);
    added.resolve({ ...empty, servers: { demo: { driver: "local", url: "", user: "", password: "", demo: "yes" } } });
    await settle();
    const views = window.take("SaveViews");
    expect(views.args).toEqual([{ server: "demo", password: "" }]);
    views.resolve({ views: { server: "demo", password: "" }, servers: { demo: { driver: "local", url: "", user: "", password: "", demo: "yes" } } });
    await settle();
    flushSync();
    expect(frame.config?.views.server).toBe("demo");
    expect(Object.keys(frame.config?.servers ?? {})).toEqual(["demo"]);
    expect(offer()).toBeNull();
  });
});

describe("adding a server", () => {
  const east = { driver: "clickhouse", url: "http://east:8123", user: "reader", password: "" };
  const west = { driver: "clickhouse", url: "http://west:8123", user: "", password: "" };

  test("waits for a settings save on its way, so that save's answer cannot take the added server away", async () => {
    const schema = show({ ...empty, servers: { east } });
    const moved = { ...east, url: "http://moved:8123" };
    void schema.saves.save(() => call<Config>("SaveServer", "east", moved));
    type("new server", "west");
    type("url", "http://west:8123");
    $<HTMLButtonElement>(".add-form button.primary").click();
    await settle();
    expect(window.calls.map((one) => one.method)).toEqual(["SaveServer"]);

    window.take("SaveServer").resolve({ ...empty, servers: { east: moved } });
    await settle();
    const added = window.take("AddServer");
    expect(added.args).toEqual(["west", west]);
    added.resolve({ ...empty, servers: { east: moved, west } });
    await settle();
    expect(frame.config?.servers).toEqual({ east: moved, west });
    expect(failures.status?.message).toBe("added server west");
  });
});
