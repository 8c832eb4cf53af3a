import { describe, expect, test } from "vitest";

import { fuzzyPrefix, fuzzyPrefixMatches, fuzzyRank, fuzzyRest, fuzzyScore, fuzzyTarget, wordScore, wordsOf } from "./fuzzy";

describe("wordsOf", () => {
  test.each([
    ["user_id", ["user", "id"]],
    ["Users ID_card", ["users", "id", "card"]],
    ["  --a1__b2--  ", ["a1", "b2"]],
    ["événement", ["v", "nement"]],
    ["camelCase", ["camelcase"]],
    ["", []],
    ["___", []],
  ])("%j", (text, words) => {
    expect(wordsOf(text)).toEqual(words);
  });
});

describe("wordScore", () => {
  // 1/p for each matched letter at position p, plus 1 at the first position or right after the last match.
  test.each([
    ["us", "user", 1 + 1 + (1 / 2 + 1)],
    ["id", "id", 2 + 1.5],
    ["ud", "user", null],
    ["ui", "build", 1 / 2 + (1 / 3 + 1)],
    ["bd", "build", 2 + 1 / 5],
    ["ss", "sessions", 2 + (1 / 3)],
    ["ab", "ba", null],
    ["x", "abc", null],
    ["", "abc", 0],
  ])("%j in %j", (query, word, score) => {
    const found = wordScore(query, word);
    if (score === null) expect(found).toBeNull();
    else expect(found).toBeCloseTo(score, 12);
  });
});

describe("fuzzyScore", () => {
  test.each([
    // query, text, matches
    ["us id", "user_id", true],
    ["us id", "users id_card", true],
    ["us id", "id_user", false],
    ["id", "id_user", true],
    ["usid", "user_id", false],
    ["u i c", "user_id", false],
    ["us", "", false],
    ["", "anything", true],
    ["--", "anything", true],
    ["events", "system.events", true],
    ["sys ev", "system.events", true],
    ["ev sys", "system.events", false],
    ["q1", "query_1", false],
    ["q 1", "query_1", true],
    ["Q 1", "QUERY_1", true],
  ])("%j against %j", (query, text, matches) => {
    expect(fuzzyScore(query, text) !== null).toBe(matches);
  });

  test("the letter mask refuses a candidate before any word is tried", () => {
    expect(fuzzyScore("z", "a_b_c_d_e_f")).toBeNull();
  });

  test("a query word takes the first candidate word that holds it, not the best one", () => {
    // "id" matches "valid" (i at 4, d at 5) before the exact word "id" comes up.
    expect(fuzzyScore("id", "valid_id")).toBeCloseTo(1 / 4 + 1 / 5 + 1, 12);
  });

  test("us id scores user_id and users id_card alike", () => {
    expect(fuzzyScore("us id", "user_id")).toBeCloseTo(7, 12);
    expect(fuzzyScore("us id", "users id_card")).toBeCloseTo(7, 12);
  });
});

describe("fuzzyPrefix and fuzzyRest", () => {
  // query, shared head, rest: matching in two steps scores as matching the joined text.
  test.each([
    ["wide 12", "local wide", "t_00012"],
    ["wi", "local wide", "t_1"],
    ["t 9", "local wide", "t_00019"],
    ["lo t 9", "local wide", "t_00019"],
    ["wide lo", "local wide", "t_lo"],
    ["wide lo", "local wide", "t_1"],
    ["id", "local valid", "id"],
    ["a b c", "x a", "b"],
    ["a b c", "x a", "b c"],
    ["zz", "local wide", "t_zz"],
    ["zz", "local wide", "t_1"],
    ["", "local wide", "t_1"],
    ["loc wid t 1", "local", "wide.t_1"],
    ["q", "", "query"],
  ])("%j over %j + %j", (query, head, rest) => {
    const prefix = fuzzyPrefix(fuzzyTarget(query), fuzzyTarget(head));
    const whole = fuzzyScore(query, `${head} ${rest}`);
    const split = fuzzyRest(prefix, fuzzyTarget(rest));
    if (whole === null) expect(split).toBeNull();
    else expect(split).toBeCloseTo(whole, 12);
    if (fuzzyPrefixMatches(prefix)) expect(whole).not.toBeNull();
  });
});

describe("fuzzyRank", () => {
  test.each([
    ["us id", ["users id_card", "id_user", "user_id", "users_valid_id"], ["user_id", "users id_card", "users_valid_id"]],
    // Equal score and length: list order decides.
    ["ab", ["ab_y", "ab_x", "abc"], ["abc", "ab_y", "ab_x"]],
    // A better score beats a shorter text.
    ["ev", ["eav", "events_long_name"], ["events_long_name", "eav"]],
    ["nothing", ["user_id", "events"], []],
    // No words: everything, in list order.
    ["", ["bbb", "a", "cc"], ["bbb", "a", "cc"]],
  ])("%j", (query, items, ranked) => {
    expect(fuzzyRank(query, items)).toEqual(ranked);
  });

  test("ranks records through their text", () => {
    const tables = [
      { name: "orders", id: 1 },
      { name: "order_items", id: 2 },
      { name: "customers", id: 3 },
    ];
    expect(fuzzyRank("ord", tables, (table) => table.name).map((table) => table.id)).toEqual([1, 2]);
  });
});
