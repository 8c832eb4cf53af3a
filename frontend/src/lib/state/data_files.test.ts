import { describe, expect, it } from "vitest";
import type { Config, ServerConfig } from "../records";
import { fileServer, pathsOfUriList } from "./data_files";

describe("pathsOfUriList", () => {
  it.each([
    ["file:///home/ann/sales.parquet\r\n", ["/home/ann/sales.parquet"]],
    ["# dropped\nfile:///tmp/a%20b.csv\nfile://localhost/tmp/c.tsv\n", ["/tmp/a b.csv", "/tmp/c.tsv"]],
    ["https://example.org/x.csv\nfile:///tmp/%E2%82%AC.jsonl", ["/tmp/€.jsonl"]],
    ["file:///tmp/bad%E2.csv\nfile://otherhost/x.csv", []],
  ])("reads %j", (text, paths) => {
    expect(pathsOfUriList(text)).toEqual(paths);
  });
});

describe("fileServer", () => {
  const server = (driver: string): ServerConfig => ({ driver, url: "", user: "", password: "" });
  const config: Config = {
    views: { server: "", password: "" },
    servers: { prod: server("clickhouse"), zeta: server("local"), demo: server("local") },
  };
  it.each([
    ["zeta", "zeta"],
    ["prod", "demo"],
    ["", "demo"],
  ])("with %j selected, files go to %j", (selected, chosen) => {
    expect(fileServer(config, selected)).toBe(chosen);
  });
  it("finds none without a local server", () => {
    expect(fileServer({ views: { server: "", password: "" }, servers: { prod: server("clickhouse") } }, "prod")).toBeUndefined();
  });
});
