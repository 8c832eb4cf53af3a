// The table browser in the real window, on the demo data of the local server: opening demo.events from
// the tree, paging by scrolling, column filters, sorting, searching, the row detail, the statements, and
// the user's place kept across reopening the table and restarting the program.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { clipboardText, programs, session, waitUntil } from "./lib/harness.mjs";
import { startDemoStage, startLocal } from "./lib/local.mjs";

const run = promisify(execFile);

let local;
let stage;
before(async () => {
  local = await startLocal("browser");
  stage = await startDemoStage("browser", local);
});
after(async () => {
  await stage?.stop();
  await local?.stop();
});

// What the rows panel shows, read as a user reads it.
const readGrid = `
  const panel = document.querySelector("section[aria-label='rows']");
  if (!panel) return null;
  const pane = panel.querySelector(".rows-pane");
  const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
  const headers = [...panel.querySelectorAll("thead tr.labels th")].map((th) => ({ label: text(th), sort: th.getAttribute("aria-sort") }));
  // Only the rows in view are drawn: how many are loaded and picked is read from the panel's head.
  const rows = [...panel.querySelectorAll("tbody tr[data-row]")];
  const counted = (word) => Number(new RegExp("([0-9,]+) " + word).exec(text(panel.querySelector("[aria-label='row count']")))?.[1].replace(/,/g, "") ?? 0);
  const column = (label) => {
    const at = headers.findIndex((h) => h.label === label);
    return at < 0 ? [] : rows.slice(0, 20).map((row) => row.cells[at].textContent);
  };
  const top = pane.getBoundingClientRect().top + 60;
  const shown = rows.find((row) => row.getBoundingClientRect().bottom > top);
  return {
    head: text(panel.querySelector("header")),
    count: text(panel.querySelector("[aria-label='row count']")),
    headers,
    loaded: counted("of"),
    picked: counted("picked"),
    drawnPicked: rows.filter((row) => row.hasAttribute("data-marked")).length,
    empty: text(panel.querySelector("tbody tr[data-empty]")),
    scrollTop: Math.round(pane.scrollTop),
    firstShown: shown ? Number(shown.dataset.row) : null,
    ts: column("ts"),
    userIds: column("user_id"),
    status: text(document.querySelector("footer [role='status']")),
    alert: text(document.querySelector("footer [role='alert']")),
    running: !!document.querySelector("footer [aria-label='running']"),
  };`;

const grid = (window) => window.execute(readGrid);

// Waits until the grid answers `ready` (a predicate over what readGrid returns).
function gridWhen(window, what, ready, limitMs) {
  return waitUntil(
    what,
    async () => {
      const seen = await grid(window);
      return seen && ready(seen) ? seen : false;
    },
    limitMs,
  );
}

const formatted = (n) => n.toLocaleString("en-US");

// The count the server gives for a view of a demo table, asked by the program without a window.
async function directCount(view, table = "events") {
  const spec = {
    server: "local",
    database: "demo",
    table,
    alias: table,
    columns: [`${table}.${table === "events" ? "event_id" : "user_id"}`],
    search: "",
    where: { op: "group", any: false, children: [] },
    ...view,
  };
  const { stdout } = await run(programs.real, ["call", "Count", JSON.stringify(spec), "1"], { env: stage.env, timeout: 120_000 });
  return JSON.parse(stdout).rows;
}

// Opens a demo table from the schema tree.
async function openDemo(window, table) {
  await window.waitFor("the demo database in the tree", `return !!document.querySelector("tr[data-key='local/demo']")`);
  const open = await window.execute(`return document.querySelector("tr[data-key='local/demo']").getAttribute("aria-expanded") === "true"`);
  if (!open) await window.click("tr[data-key='local/demo'] td");
  await window.waitFor(`demo.${table} in the tree`, `return !!document.querySelector("tr[data-key='local/demo/${table}']")`);
  await window.click(`tr[data-key='local/demo/${table}'] td`);
}

// Opens demo.events with a fresh view: what earlier tests left behind is forgotten first.
async function openFreshEvents(window) {
  // A table the window reopened by itself keeps its session while it is open: it is left first, so that
  // nothing writes the keys again once they are forgotten.
  await openDemo(window, "users");
  await gridWhen(window, "demo.users", (seen) => seen.head.startsWith("demo.users") && seen.loaded > 0);
  await window.execute(`
    localStorage.removeItem("tallowmere.view.local.demo.events");
    localStorage.removeItem("tallowmere.session.local.demo.events");`);
  await openDemo(window, "events");
  return gridWhen(window, "the rows of demo.events", (seen) => seen.head === "demo.events 200 of 1,000,000 rows");
}

// A wheel turn over the centre of `css`, delivered by the driver as real input.
async function wheel(window, css, dy) {
  const id = await window.element(css);
  const origin = { "element-6066-11e4-a52e-4f735466cecf": id };
  const send = (method, body) =>
    fetch(`${window.base}/actions`, { method, headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) });
  const answer = await send("POST", {
    actions: [{ type: "wheel", id: "wheel", actions: [{ type: "scroll", origin, x: 0, y: 0, deltaX: 0, deltaY: dy, duration: 100 }] }],
  });
  if (!answer.ok) throw new Error(`wheel refused: ${await answer.text()}`);
  await send("DELETE");
}

// Turns the wheel over the rows until `enough` holds.
function wheelUntil(window, what, enough) {
  return waitUntil(
    what,
    async () => {
      const seen = await grid(window);
      if (seen && enough(seen)) return seen;
      await wheel(window, ".rows-pane", 3000);
      return false;
    },
    240_000,
    100,
  );
}

// The grid once it stopped changing: nothing running, and the same rows and place twice in a row.
async function settledGrid(window) {
  let last = "";
  return waitUntil("the grid to settle", async () => {
    const seen = await grid(window);
    const now = JSON.stringify([seen.loaded, seen.scrollTop, seen.running, seen.count]);
    const same = now === last && !seen.running;
    last = now;
    return same ? seen : false;
  }, 60_000, 400);
}

// Replaces the text of the filter box under the header `label` and commits it with Enter.
async function typeFilter(window, label, text) {
  await window.click(`section[aria-label='rows'] thead input[aria-label='filter ${label}']`);
  await window.keys(["Control", "a"], "Backspace");
  if (text) await window.keys(text);
  await window.keys("Enter");
}

// Keeps every text the status line shows from now on, in order; read with `recordedStatusLines`.
async function recordStatusLines(window) {
  await window.execute(`
    const line = document.querySelector("footer [role='status']");
    window.__statusLines = [];
    new MutationObserver(() => {
      const shown = line.textContent.replace(/\\s+/g, " ").trim();
      if (shown && shown !== window.__statusLines.at(-1)) window.__statusLines.push(shown);
    }).observe(line, { childList: true, characterData: true, subtree: true });
  `);
}

async function recordedStatusLines(window) {
  return window.execute(`return window.__statusLines`);
}

async function withWindow(name, body) {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the status bar", `return !!document.querySelector("footer[aria-label='status bar']")`);
    await body(window);
  } finally {
    await window.screenshot(name).catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
}

test("demo.events opens with its newest 200 rows and the count; scrolling loads more; the place comes back after reopening and restarting", async () => {
  let place;
  await withWindow("browser-reopened", async (window) => {
    await openDemo(window, "events");
    const first = await gridWhen(window, "the first rows and the count", (seen) => seen.count === "200 of 1,000,000 rows");
    assert.equal(first.head, "demo.events 200 of 1,000,000 rows");
    assert.equal(first.loaded, 200);
    assert.deepEqual(first.headers.find((h) => h.label === "ts"), { label: "ts", sort: "descending" });
    assert.deepEqual(first.ts, [...first.ts].sort().reverse(), "newest first");
    // The status line keeps the latest success: the time chart may answer after the rows.
    assert.match(first.status, /^(200 rows in \d+ms|chart of ts: \d+ buckets in \d+ms)$/);
    await window.screenshot("browser-grid");

    await wheelUntil(window, "1,000 rows loaded", (seen) => seen.loaded >= 1000);
    const loaded = await settledGrid(window);
    assert.equal(loaded.count, `${formatted(loaded.loaded)} of 1,000,000 rows`);
    assert.match(loaded.status, new RegExp(`^${loaded.loaded} rows loaded$`));
    // Back up from the end, so that nothing more loads at the place kept.
    await wheel(window, ".rows-pane", -6000);
    place = await settledGrid(window);
    assert.ok(place.scrollTop > 2000 && place.firstShown > 50, `scrolled to ${place.scrollTop}`);

    await openDemo(window, "users");
    await gridWhen(window, "demo.users", (seen) => seen.head.startsWith("demo.users") && seen.loaded > 0);
    await recordStatusLines(window);
    await openDemo(window, "events");
    const back = await gridWhen(window, "events reloaded", (seen) => seen.head.startsWith("demo.events") && seen.loaded === place.loaded && seen.scrollTop === place.scrollTop && seen.firstShown !== null);
    // One call brought every row back: no line tells of a smaller load. Every line shown is kept, not just the
    // last; still the chart's line may replace the rows' line before the page draws again (under load both
    // answers land before one redraw), so the rows' own line may not be seen: any line about rows is that one.
    const rowLines = (await recordedStatusLines(window)).map((line) => line.replace(/\d+ms$/, "Nms")).filter((line) => /\brows\b/.test(line));
    assert.ok(rowLines.every((line) => line === `${place.loaded} rows in Nms`), rowLines.join(" | "));
    assert.equal(back.firstShown, place.firstShown);
  });
  await withWindow("browser-restarted", async (window) => {
    const back = await gridWhen(window, "events reopened by itself", (seen) => seen.loaded === place.loaded && seen.scrollTop === place.scrollTop && seen.firstShown !== null);
    assert.equal(back.head, `demo.events ${formatted(place.loaded)} of 1,000,000 rows`);
    assert.equal(back.firstShown, place.firstShown);
  });
});

test("a filter under a number column counts what the server counts; a refused one shows query failed", async () => {
  await withWindow("browser-filter", async (window) => {
    await openFreshEvents(window);
    const expected = await directCount({
      where: { op: "group", any: false, children: [{ op: ">=", ref: "events.duration_ms", values: ["4000"] }] },
    });
    assert.ok(expected > 0 && expected < 1_000_000, `counted ${expected}`);
    await typeFilter(window, "duration_ms", ">= 4000");
    const filtered = await gridWhen(window, "the filtered count", (seen) => seen.count.endsWith(` of ${formatted(expected)} rows`));
    assert.match(filtered.head, / 1 filter$/);
    await window.screenshot("browser-filtered");

    await typeFilter(window, "duration_ms", "> abc");
    // Rows and Count answer apart: the refusal is complete once both have failed.
    const refused = await gridWhen(window, "the refusal", (seen) => seen.empty.startsWith("query failed: ") && /count failed/.test(seen.count));
    assert.equal(refused.loaded, 0);
    // Rows, Count and the facet and chart panes that follow the view all fail; the alert line keeps
    // whichever failure came last.
    assert.match(refused.alert, /^(query|count|facet .+|chart of .+) failed: .*abc/);
    assert.match(refused.count, /count failed/);
    await window.screenshot("browser-query-failed");

    // Reopened with the refused filter kept: the first load fails, and the header row with its filter boxes
    // is still drawn from the column listing, so the filter is mended where it was typed.
    await openDemo(window, "users");
    await gridWhen(window, "demo.users", (seen) => seen.head.startsWith("demo.users"));
    await openDemo(window, "events");
    await gridWhen(window, "the refusal again", (seen) => seen.head.startsWith("demo.events") && seen.empty.startsWith("query failed: "));
    const box = "section[aria-label='rows'] thead input[aria-label='filter duration_ms']";
    assert.equal(await window.execute(`return document.querySelector("${box}")?.value ?? null`), "> abc");
    await window.screenshot("browser-refused-reopened");

    await typeFilter(window, "duration_ms", "");
    await gridWhen(window, "the filter gone", (seen) => seen.count === "200 of 1,000,000 rows");
  });
});

test("a view whose rows fail while its count answers shows query failed in the grid and on the alert line", async () => {
  await withWindow("browser-rows-failed", async (window) => {
    await openFreshEvents(window);
    await openDemo(window, "users");
    await gridWhen(window, "demo.users", (seen) => seen.head.startsWith("demo.users"));
    await window.execute(`localStorage.setItem("tallowmere.view.local.demo.events", JSON.stringify({ columns: [] }))`);
    await openDemo(window, "events");
    const failed = await gridWhen(window, "the refusal", (seen) => seen.head.startsWith("demo.events") && seen.empty !== "loading" && seen.count.endsWith("of 1,000,000 rows"));
    assert.equal(failed.empty, "query failed: no columns picked");
    assert.equal(failed.alert, "query failed: no columns picked ×");
    assert.equal(failed.count, "0 of 1,000,000 rows");
  });
});

test("a header click sorts by its column alone, and the search box narrows the rows", async () => {
  await withWindow("browser-sort-search", async (window) => {
    await openFreshEvents(window);
    const header = `section[aria-label='rows'] thead tr.labels th:nth-child(4) button`;
    const label = await window.execute(`return document.querySelector("${header}").textContent`);
    assert.equal(label, "user_id");
    await window.click(header);
    const ascending = await gridWhen(window, "user_id ascending", (seen) => seen.headers[3].sort === "ascending" && seen.userIds[0] === "1");
    assert.ok(ascending.headers.every((h, at) => at === 3 || h.sort === "none"));
    const ids = ascending.userIds.map(Number);
    assert.deepEqual(ids, [...ids].sort((a, b) => a - b));
    await window.click(header);
    const descending = await gridWhen(window, "user_id descending", (seen) => seen.headers[3].sort === "descending" && seen.userIds[0] === "10000");
    assert.equal(descending.userIds[0], "10000", "ids are shown without separators");
    await window.screenshot("browser-sorted");

    // Searching a million rows over every shown column is slow; the ten thousand users show the same.
    await openDemo(window, "users");
    await gridWhen(window, "demo.users", (seen) => seen.head === "demo.users 200 of 10,000 rows");
    const shown = await window.execute(`return JSON.parse(localStorage.getItem("tallowmere.view.local.demo.users")).columns`);
    const expected = await directCount({ columns: shown, search: "tanaka" }, "users");
    assert.ok(expected > 0 && expected < 10_000, `counted ${expected}`);
    await window.click("section[aria-label='rows']");
    await window.keys("f");
    await window.waitFor("the search box focused", `return document.activeElement?.getAttribute("aria-label") === "search the shown columns"`);
    await window.keys("tanaka");
    const searched = await gridWhen(window, "the searched count", (seen) => seen.count.endsWith(` of ${formatted(expected)} rows`));
    assert.match(searched.head, / 1 filter$/);
    assert.ok(searched.loaded > 0 && searched.loaded <= Math.min(expected, 200), `${searched.loaded} rows shown`);
    await window.screenshot("browser-searched");
    await window.keys(["Control", "a"], "Backspace");
    await gridWhen(window, "the search cleared", (seen) => seen.count === "200 of 10,000 rows");
  });
});

test("the row detail shows the cursor's row, and the sql tab shows and copies the statements", async () => {
  await withWindow("browser-row-sql", async (window) => {
    const seen = await openFreshEvents(window);
    await window.click("section[aria-label='rows'] tbody tr[data-row='2'] td:nth-child(5)");
    const shown = await window.execute(`return !!document.querySelector("aside[aria-label='row detail']")`);
    if (!shown) await window.click("button[aria-label='row']");
    const detail = await window.waitFor("the row detail", `
      const pane = document.querySelector("aside[aria-label='row detail']");
      if (!pane) return false;
      const head = pane.querySelector("header").textContent.replace(/\\s+/g, " ").trim();
      const labels = [...pane.querySelectorAll("dt")].map((dt) => dt.textContent);
      const values = [...pane.querySelectorAll("dd")].map((dd) => dd.textContent);
      return head === "row 3" && { labels, values };`);
    assert.deepEqual(detail.labels.slice(0, 4), ["event_id", "ts", "date", "user_id"]);
    assert.equal(detail.values[1], seen.ts[2]);
    await window.screenshot("browser-row-detail");

    await window.click("section[aria-label='rows']");
    await window.keys("2");
    const sql = await window.waitFor("the statements", `
      const text = document.querySelector("section[aria-label='sql'] pre")?.textContent ?? "";
      return text.includes("LIMIT") && text;`);
    assert.match(sql, /^-- `__0` events\.event_id, `__1` events\.ts, /);
    assert.match(sql, /FROM `demo`\.`events`/);
    assert.match(sql, /ORDER BY .*DESC/);
    await window.screenshot("browser-sql");
    await window.click("section[aria-label='sql'] button");
    await window.waitFor("the copy reported", `return document.querySelector("footer [role='status']").textContent.includes("copied the sql")`);
    assert.equal(await clipboardText(stage.env), sql);
    await window.keys("1");
    await window.waitFor("the rows again", `return !!document.querySelector("section[aria-label='rows']")`);
  });
});

test("picked rows are counted in the head, and a filter change clears them", async () => {
  await withWindow("browser-picks", async (window) => {
    await openFreshEvents(window);
    await window.click("section[aria-label='rows'] tbody tr[data-row='1'] td:nth-child(3)");
    const picked = await gridWhen(window, "a picked row", (seen) => seen.picked === 1 && seen.drawnPicked === 1);
    assert.match(picked.count, /^1 picked · 200 of 1,000,000 rows$/);
    const stored = await window.execute(`return JSON.parse(localStorage.getItem("tallowmere.session.local.demo.events")).picked`);
    assert.deepEqual(stored, [1]);
    await typeFilter(window, "event_type", "=click, search");
    const cleared = await gridWhen(window, "the picks cleared", (seen) => seen.picked === 0 && seen.drawnPicked === 0 && !seen.count.includes("picked") && /1 filter$/.test(seen.head));
    assert.match(cleared.count, /^200 of [\d,]+ rows$/);
    await typeFilter(window, "event_type", "");
  });
});

test("an unreadable stored view starts fresh with a message, and the rows still show", async () => {
  await withWindow("browser-unreadable", async (window) => {
    await openFreshEvents(window);
    await openDemo(window, "users");
    await gridWhen(window, "demo.users", (seen) => seen.head.startsWith("demo.users"));
    await window.execute(`localStorage.setItem("tallowmere.view.local.demo.events", "{not a view")`);
    await openDemo(window, "events");
    const fresh = await gridWhen(window, "events afresh", (seen) => seen.head.startsWith("demo.events") && seen.loaded > 0 && seen.alert.startsWith("view of demo.events unreadable, started fresh: "));
    assert.deepEqual(fresh.headers.find((h) => h.label === "ts"), { label: "ts", sort: "descending" });
  });
});
