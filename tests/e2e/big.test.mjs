// A big table in the real window: with the server's big threshold lowered, a table of 100,000 rows sorted by
// its kind is big. Its facet card first shows counts from a spread of the rows, marked "≈" with the share, and
// then the exact counts in their place, with no action of the user. With a server whose read limit stops the
// reading ("break"), the card's counts are marked as cut there and stay so: asking again would be cut again.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { programs, session } from "./lib/harness.mjs";
import { localConfig, startDemoStage, startLocal } from "./lib/local.mjs";

let local;
let stage;
before(async () => {
  local = await startLocal("big");
  // 25,000 rows of each kind, the table sorted by kind: its first blocks hold only "a".
  await local.run(`CREATE TABLE demo.kinds ENGINE = MergeTree ORDER BY (kind, n) AS
    SELECT toLowCardinality(['a', 'b', 'c', 'd'][1 + number % 4]) AS kind, toUInt32(number) AS n FROM numbers(100000)`);
  await local.run("OPTIMIZE TABLE demo.kinds FINAL");
  stage = await startDemoStage("big", local, { config: `${localConfig(local.url)}    big_rows = "10000"\n` });
});
after(async () => {
  await stage?.stop();
  await local?.stop();
});

// Keeps, from the moment it is installed, every text the kind card's title and share note showed.
const watchCard = `
  window.__cardTexts = [];
  const note = () => {
    const card = document.querySelector("[data-facet-card][aria-label='facet kind']");
    if (!card) return;
    const text = card.querySelector(".title").textContent.trim() + " | " + (card.querySelector("[aria-label='approximate counts']")?.textContent.trim() ?? "");
    if (window.__cardTexts.at(-1) !== text) window.__cardTexts.push(text);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`;

const readCard = `
  const card = document.querySelector("[data-facet-card][aria-label='facet kind']");
  if (!card) return null;
  return {
    title: card.querySelector(".title").textContent.trim(),
    note: card.querySelector("[aria-label='approximate counts']")?.textContent.trim() ?? "",
    rows: [...card.querySelectorAll("tr[data-facet]")].map((row) => row.textContent.replace(/\\s+/g, " ").trim()),
    seen: window.__cardTexts,
  };`;

async function openKinds(window) {
  for (const key of ["local", "local/demo"]) {
    await window.waitFor(`${key} in the tree`, `return !!document.querySelector("tr[data-key='${key}']")`);
    const open = await window.execute(`return document.querySelector("tr[data-key='${key}']").getAttribute("aria-expanded") === "true"`);
    if (!open) await window.click(`tr[data-key='${key}'] td`);
  }
  await window.waitFor("demo.kinds in the tree", `return !!document.querySelector("tr[data-key='local/demo/kinds']")`);
  await window.click("tr[data-key='local/demo/kinds'] td");
}

// A window of `on` with demo.kinds open and its kind card watched; its screenshot is `shot` however `body` ends.
async function withKinds(on, shot, body) {
  const window = await session.open(on, programs.real);
  try {
    await window.execute(watchCard);
    await openKinds(window);
    await body(window);
  } finally {
    await window.screenshot(shot).catch(() => {});
    await window.close();
  }
}

test("a facet card of a big table shows ≈ counts from part of the rows, then the exact counts in their place", async () => {
  await withKinds(stage, "big-facet-exact", async (window) => {
    const exact = await window.waitFor(
      "the exact kind counts",
      `const seen = (() => { ${readCard} })(); return seen && seen.rows.length === 4 && seen.note === "" && seen.seen.some((t) => t.includes("≈")) && seen;`,
      120_000,
    );
    // First the marked answer, with every kind seen although the table is sorted by kind.
    const first = exact.seen.find((text) => text.includes("≈ from"));
    assert.match(first, /^kind · ≈ 4 \| ≈ from [0-9.]+ % of rows$/);
    // Then the exact one in its place: unmarked, 25,000 of each kind.
    assert.equal(exact.title, "kind · 4");
    for (const row of exact.rows) assert.match(row, /25,000/);
    assert.doesNotMatch(exact.seen.at(-1), /≈/);
  });
});

test("a facet card whose reading the server's read limit cut says so and keeps its counts", async () => {
  const limited = await startDemoStage("big-cut", local, {
    config: `${localConfig(local.url)}    read_rows = "20000"\n    read_overflow = "break"\n`,
  });
  try {
    await withKinds(limited, "big-facet-cut", async (window) => {
      const cut = await window.waitFor(
        "the kind counts cut at the read limit",
        `const seen = (() => { ${readCard} })(); return seen && seen.note.startsWith("≈ cut at the read limit") && seen;`,
        120_000,
      );
      assert.match(cut.title, /^kind · ≈ \d+$/);
      // Counted from the first rows of a table sorted by kind: not the 25,000 of every kind.
      assert.ok(!(cut.rows.length === 4 && cut.rows.every((row) => /25,000/.test(row))), cut.rows.join("; "));
      // Once the count has answered too, the card still shows the cut counts: no exact answer replaced them.
      await window.waitFor("the row count", `return /of\\s+(≈\\s*)?[\\d,]+\\s+rows/.test(document.querySelector("[aria-label='row count']")?.textContent ?? "")`);
      const later = await window.execute(readCard);
      assert.equal(later.note, cut.note);
      const answered = later.seen.slice(later.seen.findIndex((text) => text.includes("≈")));
      assert.ok(answered.every((text) => text.includes("≈ cut at the read limit")), later.seen.join("; "));
    });
  } finally {
    await limited.stop();
  }
});
