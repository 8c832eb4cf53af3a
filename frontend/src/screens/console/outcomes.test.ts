import { describe, expect, test } from "vitest";

import type { Answer } from "../../lib/records";
import { answerTip, failureText, rowsText, successText, summaryText } from "./outcomes";

function answer(rows: number, { headers = true, capped = false, written = 0 } = {}): Answer {
  return {
    page: {
      headers: headers ? [{ key: "0", name: "n", type: "UInt64", kind: "number" }] : null,
      rows: Array.from({ length: rows }, (_, at) => [String(at)]),
      raw: null,
    },
    capped,
    written,
  };
}

describe("outcome texts", () => {
  test.each([
    ["a select of many rows", answer(3), "3 rows"],
    ["a select of one row", answer(1), "1 row"],
    ["a select of no rows", answer(0), "0 rows"],
    ["a capped select", answer(1000, { capped: true }), "1,000 rows capped"],
    ["an insert", answer(0, { headers: false, written: 2 }), "wrote 2 rows"],
    ["an insert of one row", answer(0, { headers: false, written: 1 }), "wrote 1 row"],
    ["a create", answer(0, { headers: false }), "wrote 0 rows"],
  ])("the marker tip of %s", (_, given, expected) => {
    expect(answerTip(given)).toBe(expected);
  });

  test.each([
    ["the only statement", { failed: 1, total: 1, written: 0 }, "query failed: boom"],
    ["the first of three", { failed: 1, total: 3, written: 0 }, "statement 1 of 3 failed: boom"],
    ["the second of three after one", { failed: 2, total: 3, written: 0 }, "statement 2 of 3 failed after 1 ran and wrote 0 rows: boom"],
    ["the third after one written row", { failed: 3, total: 3, written: 1 }, "statement 3 of 3 failed after 2 ran and wrote 1 row: boom"],
    ["the fifth after many rows", { failed: 5, total: 5, written: 12345 }, "statement 5 of 5 failed after 4 ran and wrote 12,345 rows: boom"],
  ])("the failure of %s", (_, place, expected) => {
    expect(failureText(place, "boom")).toBe(expected);
  });

  test.each([
    [1, 0, "ran 1 statement, wrote 0 rows"],
    [2, 1, "ran 2 statements, wrote 1 row"],
    [3, 2000, "ran 3 statements, wrote 2,000 rows"],
  ])("the summary of %d statements writing %d rows", (statements, written, expected) => {
    expect(summaryText(statements, written)).toBe(expected);
  });

  test.each([
    ["a select last", answer(2), 12.4, "ran 1 statement, wrote 0 rows, 2 rows in 12ms"],
    ["a single row", answer(1), 3, "ran 1 statement, wrote 0 rows, 1 row in 3ms"],
    ["a capped select", answer(1000, { capped: true }), 40, "ran 1 statement, wrote 0 rows, 1,000 rows capped in 40ms"],
    ["an insert last", answer(0, { headers: false, written: 3 }), 7, "ran 1 statement, wrote 0 rows in 7ms"],
    ["no answer", undefined, 0, "ran 1 statement, wrote 0 rows in 0ms"],
  ])("the status line after %s", (_, last, ms, expected) => {
    expect(successText("ran 1 statement, wrote 0 rows", last, ms)).toBe(expected);
  });

  test.each([
    ["no answer", undefined, "- rows"],
    ["an answer without headers", answer(0, { headers: false, written: 5 }), "- rows"],
    ["one row, still in the plural", answer(1), "1 rows"],
    ["many rows", answer(1500), "1,500 rows"],
  ])("the result head with %s", (_, given, expected) => {
    expect(rowsText(given)).toBe(expected);
  });
});
