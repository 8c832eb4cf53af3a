import { describe, expect, test } from "vitest";

import type { Answer } from "../../lib/records";
import { consoleRunner, nothingToRun, type runHost, type runMarks } from "./runner.svelte";

const selectOf = (values: string[]): Answer => ({
  page: { headers: [{ key: "0", name: "value", type: "String", kind: "category" }], rows: values.map((value) => [value]), raw: null },
  capped: false,
  written: 0,
});
const wrote = (written: number): Answer => ({ page: { headers: null, rows: null, raw: null }, capped: false, written });

// A host that records what the runner did and answers each query when the test says so.
function fakeHost() {
  let ask = 0;
  let clock = 0;
  const sent: { statement: string; ask: number; resolve(answer: Answer): void; reject(error: string): void }[] = [];
  const log: string[] = [];
  const host: runHost = {
    query: (statement, given) =>
      new Promise<Answer>((resolve, reject) => {
        sent.push({ statement, ask: given, resolve, reject });
      }),
    nextAsk: () => ++ask,
    success: (message) => log.push(`success: ${message}`),
    failure: (message) => log.push(`failure: ${message}`),
    changed: () => log.push("changed"),
    now: () => (clock += 5),
  };
  const marks: runMarks = {
    mark: (index, outcome, tip) => log.push(`mark ${index} ${outcome}: ${tip}`),
    clear: () => log.push("clear"),
  };
  // Lets the runner go on after an answer.
  const settle = () => new Promise((next) => setTimeout(next, 0));
  return { host, marks, sent, log, settle };
}

describe("running statements", () => {
  test("a three-statement run whose second fails stops there and names the place", async () => {
    const { host, marks, sent, log, settle } = fakeHost();
    const runner = new consoleRunner(host);
    const done = runner.run(["INSERT INTO t VALUES (1)", "SELECT nope", "INSERT INTO t VALUES (3)"], marks);
    expect(runner.stateWord).toBe("running");
    sent[0].resolve(wrote(1));
    await settle();
    sent[1].reject("clickhouse returned 404: Unknown identifier nope");
    await done;
    expect(sent.map((one) => one.statement)).toEqual(["INSERT INTO t VALUES (1)", "SELECT nope"]);
    expect(sent[1].ask).toBeGreaterThan(sent[0].ask);
    const text = "statement 2 of 3 failed after 1 ran and wrote 1 row: clickhouse returned 404: Unknown identifier nope";
    expect(log).toEqual([
      "clear",
      "mark 0 running: running",
      "mark 0 ok: wrote 1 row",
      "mark 1 running: running",
      "mark 1 danger: clickhouse returned 404: Unknown identifier nope",
      `failure: ${text}`,
      "changed",
    ]);
    expect([runner.error, runner.answer, runner.stateWord, runner.running]).toEqual([text, undefined, "failed", false]);
  });

  test("an insert then a select shows the select's rows, sums what was written and reports a change", async () => {
    const { host, marks, sent, log, settle } = fakeHost();
    const runner = new consoleRunner(host);
    const done = runner.run(["INSERT INTO t VALUES (1), (2)", "SELECT * FROM t"], marks);
    sent[0].resolve(wrote(2));
    await settle();
    expect(runner.answer).toEqual(wrote(2));
    sent[1].resolve(selectOf(["1", "2"]));
    await done;
    expect(log.slice(-3)).toEqual(["mark 1 ok: 2 rows", "success: ran 2 statements, wrote 2 rows, 2 rows in 5ms", "changed"]);
    expect(runner.answer).toEqual(selectOf(["1", "2"]));
    expect(runner.widths).toEqual([{ width: 10, grows: false }]);
    expect([runner.summary, runner.error, runner.stateWord]).toEqual(["ran 2 statements, wrote 2 rows", "", "done"]);
  });

  test("a select alone reports no change", async () => {
    const { host, marks, sent, log } = fakeHost();
    const runner = new consoleRunner(host);
    const done = runner.run(["SELECT 1"], marks);
    sent[0].resolve(selectOf(["1"]));
    await done;
    expect(log).not.toContain("changed");
    expect(log.at(-1)).toBe("success: ran 1 statement, wrote 0 rows, 1 row in 5ms");
  });

  test("a single refused statement reads as the query's failure", async () => {
    const { host, marks, sent, log } = fakeHost();
    const runner = new consoleRunner(host);
    const done = runner.run(["SELEC 1"], marks);
    sent[0].reject("clickhouse returned 400: Syntax error");
    await done;
    expect(log.at(-1)).toBe("failure: query failed: clickhouse returned 400: Syntax error");
  });

  test("nothing chosen runs nothing", async () => {
    const { host, marks, sent, log } = fakeHost();
    const runner = new consoleRunner(host);
    await runner.run([], marks);
    expect([sent.length, log, runner.stateWord]).toEqual([0, [`failure: ${nothingToRun}`], "idle"]);
  });

  test("a newer run stops the older one after its current statement, whose marker still shows its outcome", async () => {
    const { host, marks, sent, log, settle } = fakeHost();
    const runner = new consoleRunner(host);
    const older = runner.run(["SELECT 1", "SELECT 2"], marks);
    const newer = runner.run(["SELECT 3"], marks);
    expect(sent[1].ask).toBeGreaterThan(sent[0].ask);
    sent[1].resolve(selectOf(["3"]));
    await newer;
    log.length = 0;
    sent[0].resolve(selectOf(["1"]));
    await older;
    await settle();
    expect(sent.map((one) => one.statement)).toEqual(["SELECT 1", "SELECT 3"]);
    expect(log).toEqual(["mark 0 ok: 1 row"]);
    expect(runner.answer).toEqual(selectOf(["3"]));
    expect(runner.stateWord).toBe("done");
  });

  test("an older run's failure changes nothing but its marker", async () => {
    const { host, marks, sent, log } = fakeHost();
    const runner = new consoleRunner(host);
    const older = runner.run(["INSERT INTO t VALUES (1)"], marks);
    const newer = runner.run(["SELECT 3"], marks);
    log.length = 0;
    sent[0].reject("cancelled by a newer ask");
    await older;
    expect(log).toEqual(["mark 0 danger: cancelled by a newer ask"]);
    expect([runner.error, runner.running]).toEqual(["", true]);
    sent[1].resolve(selectOf(["3"]));
    await newer;
    expect(runner.running).toBe(false);
  });
});
