// Stale answers in the real window: an answer for an ask that is no longer the latest of its purpose
// changes nothing on screen, whether it succeeds or fails; neither does an answer for a workspace that
// was replaced, nor a page of more rows asked while a new load is pending.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { programs, session } from "./lib/harness.mjs";
import { localConfig, startDemoStage, startLocal } from "./lib/local.mjs";

let local;
let stage;
before(async () => {
  local = await startLocal("asks");
  stage = await startDemoStage("asks", local);
});
after(async () => {
  await stage?.stop();
  await local?.stop();
});

// What the rows panel shows: its head and the first cells of its first rows.
const shown = `
  const head = document.querySelector("section[aria-label='rows']").querySelector("[aria-label='row count']")?.textContent.trim();
  const rows = [...document.querySelectorAll("section[aria-label='rows'] tbody tr[data-row]")].slice(0, 3)
    .map((row) => [...row.cells].slice(0, 3).map((cell) => cell.textContent.trim()).join(" | "));
  return { head, rows, alert: document.querySelector("[role='alert']").textContent.trim() };`;

test("a superseded search answers nothing on screen: neither its rows nor the refusal of the older ask", async () => {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the demo database", `return !!document.querySelector("tr[data-key='local/demo']")`);
    if (!(await window.execute(`return document.querySelector("tr[data-key='local/demo']").getAttribute("aria-expanded") === "true"`))) {
      await window.click("tr[data-key='local/demo'] td");
    }
    await window.waitFor("demo.events in the tree", `return !!document.querySelector("tr[data-key='local/demo/events']")`);
    await window.click("tr[data-key='local/demo/events'] td");
    await window.waitFor("the first rows", `return document.querySelectorAll("section[aria-label='rows'] tbody tr[data-row]").length > 0`, 180_000);
    const before = await window.waitFor("the count", `const s = (() => { ${shown} })(); return s.head && s.head !== "-" && s;`, 180_000);
    // A search over every row of a million is slow; emptying the box after its call went out makes a
    // newer ask of the same purpose, which cancels the older one on the server.
    await window.keys("f");
    await window.keys("zzzz-no-such-text");
    // Past the search box's settling time the call is out; it is usually still running when the box empties.
    await new Promise((settle) => setTimeout(settle, 600));
    await window.keys(["Control", "a"], "Backspace");
    await window.waitFor("the search emptied and answered", `const s = (() => { ${shown} })(); return !document.querySelector("[aria-label='running']") && s.head === ${JSON.stringify(before.head)};`, 180_000);
    await window.execute(`return new Promise((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(done)), 2000))`);
    const after = await window.execute(shown);
    assert.deepEqual(after.rows, before.rows);
    assert.equal(after.head, before.head);
    assert.doesNotMatch(after.alert, /cancelled|newer ask/);
  } finally {
    await window.screenshot("asks-superseded").catch(() => {});
    await window.close();
  }
});

// Opens `database`.`table` of `server` from the schema tree, opening the server and the database first
// when they are closed.
async function openFromTree(window, server, database, table) {
  for (const key of [server, `${server}/${database}`]) {
    await window.waitFor(`${key} in the tree`, `return !!document.querySelector("tr[data-key='${key}']")`);
    const open = await window.execute(`return document.querySelector("tr[data-key='${key}']").getAttribute("aria-expanded") === "true"`);
    if (!open) await window.click(`tr[data-key='${key}'] td`);
  }
  const row = `${server}/${database}/${table}`;
  await window.waitFor(`${row} in the tree`, `return !!document.querySelector("tr[data-key='${row}']")`);
  await window.click(`tr[data-key='${row}'] td`);
}

// The rows panel, the facet cards and the status bar, as a user reads them.
const readScreen = `
  const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
  const panel = document.querySelector("section[aria-label='rows']");
  const rows = panel ? [...panel.querySelectorAll("tbody tr[data-row]")] : [];
  return {
    head: text(panel?.querySelector("header")),
    count: text(panel?.querySelector("[aria-label='row count']")),
    firstCells: rows.slice(0, 3).map((row) => row.cells[0].textContent),
    empty: text(panel?.querySelector("tbody tr[data-empty]")),
    scrollTop: Math.round(panel?.querySelector(".rows-pane")?.scrollTop ?? -1),
    cards: [...document.querySelectorAll("[data-facet-card]")].map((card) => card.getAttribute("aria-label")),
    alert: text(document.querySelector("footer [role='alert']")),
    running: !!document.querySelector("footer [aria-label='running']"),
  };`;

function screenWhen(window, what, ready, limitMs = 120_000) {
  return window.waitFor(what, `const seen = (() => { ${readScreen} })(); return (${ready})(seen) && seen;`, limitMs);
}

test("a pick changed while scrolled down a short result shows the new view from its first row", async () => {
  // Rows in order of n; kind b is the most frequent and its first rows are n = 1, 3, 5. Every page of
  // the view takes a third of a second, long after the pane has said that it scrolled.
  const kindOf = (n) => (n % 4 === 0 ? "a" : n % 8 === 2 ? "c" : "b");
  await local.run(`CREATE TABLE IF NOT EXISTS demo.short_rows ENGINE = MergeTree ORDER BY n AS
    SELECT toUInt32(number) AS n, toLowCardinality(multiIf(number % 4 = 0, 'a', number % 8 = 2, 'c', 'b')) AS kind FROM numbers(199)`);
  await local.run("CREATE VIEW IF NOT EXISTS demo.short AS SELECT n, kind, sleep(0.3) AS pause FROM demo.short_rows");
  const window = await session.open(stage, programs.real);
  try {
    await openFromTree(window, "local", "demo", "short");
    await screenWhen(window, "all rows and the kind card", `(seen) => seen.count === "199 of 199 rows" && seen.cards.includes("facet kind")`);
    await window.click("section[aria-label='rows'] thead tr.labels th[data-col='0'] button");
    await window.waitFor("rows sorted by n", `return document.querySelector("section[aria-label='rows'] thead th[data-col='0']").getAttribute("aria-sort") === "ascending"`);
    await screenWhen(window, "the sorted rows", `(seen) => !seen.running && seen.firstCells[0] === "0"`);
    // Short: the pane can scroll, yet at its top less than two pane heights of rows are left below.
    const size = await window.execute(`
      const pane = document.querySelector("section[aria-label='rows'] .rows-pane");
      return { pane: pane.clientHeight, row: pane.querySelector("tbody tr[data-row]").getBoundingClientRect().height };`);
    const short = Math.ceil((1.8 * size.pane) / size.row);
    assert.ok(short < 199, `a pane of ${size.pane}px`);
    await window.click("section[aria-label='rows'] thead input[aria-label='filter n']");
    await window.keys(`< ${short}`, "Enter");
    await screenWhen(window, "the short result", `(seen) => !seen.running && seen.count === "${short} of ${short} rows"`);
    await window.execute(`const pane = document.querySelector("section[aria-label='rows'] .rows-pane"); pane.scrollTop = pane.scrollHeight;`);
    await screenWhen(window, "the pane scrolled down", `(seen) => seen.scrollTop > 0`);

    // The pane jumps back to the top and says it scrolled while the new view's first page is on its way.
    await window.click("[data-facet-card][aria-label='facet kind'] tr[data-facet] td");
    const seen = await screenWhen(window, "the picked view answered", `(seen) => /2 filters$/.test(seen.head) && !seen.running && (seen.firstCells.length > 0 || seen.empty !== "")`);
    const kept = Array.from({ length: short }, (_, n) => n).filter((n) => kindOf(n) === "b");
    assert.equal(seen.alert, "");
    assert.equal(seen.count, `${kept.length} of ${kept.length} rows`);
    assert.deepEqual(seen.firstCells, ["1", "3", "5"]);
  } finally {
    await window.screenshot("asks-pick-while-scrolled").catch(() => {});
    await window.close();
  }
});

test("switching server while a query is slow: the old workspace's cancelled answers stay off the new one", async () => {
  // A hundred rows a second: the first page of 200 takes about two seconds.
  await local.run("CREATE VIEW IF NOT EXISTS demo.crawl AS SELECT number AS n, sleepEachRow(0.01) AS pause FROM numbers(1000) SETTINGS max_block_size = 100");
  // A second server that is the same local server under another name.
  const config = `${localConfig(local.url)}
  [servers.other]
    driver = "clickhouse"
    url = "${local.url}"
    user = "default"
    password = "$TALLOWMERE_LOCAL_PASSWORD"
`;
  const twoServers = await startDemoStage("asks-two", local, { config });
  const window = await session.open(twoServers, programs.real);
  try {
    await openFromTree(window, "local", "demo", "crawl");
    await screenWhen(window, "the slow rows running", `(seen) => seen.head.startsWith("demo.crawl") && seen.running && seen.firstCells.length === 0`);
    // From here on, every alert and every text of the empty grid is kept, in order.
    await window.execute(`
      window.__alerts = [];
      window.__empties = [];
      const keep = (list, text) => text && text !== list.at(-1) && list.push(text);
      new MutationObserver(() => {
        keep(window.__alerts, document.querySelector("footer [role='alert']")?.textContent.replace(/\\s+/g, " ").trim());
        keep(window.__empties, document.querySelector("section[aria-label='rows'] tbody tr[data-empty]")?.textContent.trim());
      }).observe(document.body, { childList: true, characterData: true, subtree: true, attributes: true });`);
    await openFromTree(window, "other", "demo", "crawl");
    const seen = await screenWhen(window, "the other server's rows", `(seen) => !seen.running && seen.firstCells.length > 0`, 180_000);
    const { alerts, empties } = await window.execute(`return { alerts: window.__alerts, empties: window.__empties }`);
    assert.deepEqual(alerts, []);
    assert.equal(seen.alert, "");
    assert.ok(!empties.includes("no rows"), `the new grid read ${empties.join(", ")} before its rows came`);
    assert.deepEqual(seen.firstCells, ["0", "1", "2"]);
  } finally {
    await window.screenshot("asks-server-switched").catch(() => {});
    await window.close();
    await twoServers.stop();
  }
});
