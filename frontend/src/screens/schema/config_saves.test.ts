import { describe, expect, test } from "vitest";

import type { Config, ServerConfig } from "../../lib/records";
import { configSaves, serverWith, viewsWith } from "./config_saves";

const started: Config = {
  views: { server: "", password: "" },
  servers: {
    east: { driver: "clickhouse", url: "http://old:8123", user: "reader", password: "old", budget: "30s", login: "reader @ old:8123" },
  },
};

// A backend whose answers wait until the test lets them go, and a frame that keeps what it is given.
function stage() {
  let config: Config | undefined = started;
  const sent: { method: string; record: unknown }[] = [];
  const waiting: { answer: () => void; refuse: (text: string) => void }[] = [];
  const saves = new configSaves(
    () => config,
    (answered) => (config = answered),
  );
  // The backend stores what it is sent, as SaveServer and SaveViews do.
  const call = (method: string, record: unknown, answer: (from: Config) => Config) => (from: Config) => {
    sent.push({ method, record });
    return new Promise<Config>((resolve, reject) => {
      waiting.push({ answer: () => resolve(answer(from)), refuse: (text) => reject(text) });
    });
  };
  const saveServer = (field: "url" | "user" | "password", text: string) =>
    saves.save((from) => {
      const record = serverWith(from, "east", field, text)!;
      return call("SaveServer", record, (at) => ({ ...at, servers: { ...at.servers, east: record } }))(from);
    });
  const saveViews = (password: string) =>
    saves.save((from) => {
      const views = viewsWith(from, { password });
      return call("SaveViews", views, (at) => ({ ...at, views }))(from);
    });
  const settle = async () => new Promise((resolve) => setTimeout(resolve, 0));
  return { sent, waiting, saveServer, saveViews, settle, config: () => config };
}

describe("saving server settings one after another", () => {
  test("a second field saved before the first is answered keeps the first field's new value", async () => {
    const { sent, waiting, saveServer, settle, config } = stage();
    const first = saveServer("url", "http://new:8123");
    const second = saveServer("password", "secret");
    await settle();
    expect(sent.map((one) => one.method)).toEqual(["SaveServer"]);
    waiting.shift()!.answer();
    await first;
    await settle();
    waiting.shift()!.answer();
    await second;
    const last = sent[1].record as ServerConfig;
    expect(last).toEqual({ driver: "clickhouse", url: "http://new:8123", user: "reader", password: "secret", budget: "30s" });
    expect(config()?.servers?.east).toEqual(last);
  });

  test("a refused save fails alone; the next is built from the configuration as it stayed", async () => {
    const { sent, waiting, saveServer, saveViews, settle, config } = stage();
    const refused = saveServer("url", "not a url");
    const next = saveViews("views secret");
    await settle();
    waiting.shift()!.refuse("url \"not a url\" names no host");
    await expect(refused).rejects.toBe("url \"not a url\" names no host");
    await settle();
    expect(sent[1]).toEqual({ method: "SaveViews", record: { server: "", password: "views secret" } });
    waiting.shift()!.answer();
    await next;
    expect(config()?.servers?.east.url).toBe("http://old:8123");
    expect(config()?.views.password).toBe("views secret");
  });
});

test("a server's record keeps every field it has, an absent budget sent empty", () => {
  const bare: Config = { views: { server: "", password: "" }, servers: { west: { driver: "typesense", url: "http://w", user: "", password: "k" } } };
  expect(serverWith(bare, "west", "password", "k2")).toEqual({ driver: "typesense", url: "http://w", user: "", password: "k2", budget: "" });
  expect(serverWith(bare, "gone", "url", "x")).toBeUndefined();
});
