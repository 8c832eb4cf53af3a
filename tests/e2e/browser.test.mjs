// The table browser in the real window, on the demo data of the local server: opening demo.events,
// paging by scrolling, column filters, sorting, searching, the row detail, the statements, and the
// user's place kept across reopening the table and restarting the program.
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
  const text = (node) => node ? node.textContent.replace(/\\s+/g, " ").trim() : "";
  const headers = [...panel.querySelectorAll("thead tr.labels th")].map((th) => ({ label: text(th), sort: th.getAttribute("aria-sort") }));
  const rows = panel.querySelectorAll("tbody tr[data-row]");
  const column = (label) => { const at = headers.findIndex((h) => h.label === label); return [...rows].slice(0, 20).map((row) => row.cells[at].textContent); };
  return {
    head: text(panel.querySelector("header")),
    count: text(panel.querySelector("[aria-label='row count']")),
    headers,
    loaded: rows.length,
    picked: panel.querySelectorAll("tbody tr[data-marked]").length,
    empty: text(panel.querySelector("tbody tr[data-empty]")),
    scrollTop: pane.scrollTop,
    firstShown: (() => { const top = pane.getBoundingClientRect().top + 60; const row = [...rows].find((r) => r.getBoundingClientRect().bottom > top); return row ? row.dataset.row : null; })(),
    ts: headers.some((h) => h.label === "ts") ? column("ts") : [],
    userIds: headers.some((h) => h.label === "user_id") ? column("user_id") : [],
  };`;

const grid = (window) => window.execute(readGrid);

// Waits until the grid answers `ready` (a predicate over what readGrid returns).
function gridWhen(window, what, ready, limitMs) {
  return waitUntil(what, async () => {
    const seen = await grid(window);
    return seen && ready(seen) ? seen : false;
  }, limitMs);
}

// Counts `Rows` calls the page makes from now on, with their limits and offsets.
const recordRows = `
  const app = window.tallowmere.app;
  window.rowsCalls = [];
  const rows = app.Rows;
  app.Rows = (spec, ask) => { window.rowsCalls.push({ limit: spec.limit, offset: spec.offset }); return rows(spec, ask); };
  return app.Rows !== rows;`;

// The count the server gives for a view of demo.events, asked without the window.
async function directCount(spec) {
  const full = {
    server: "local",
    database: "demo",
    table: "events",
    alias: "events",
    columns: ["events.event_id"],
    search: "",
    where: { op: "group", any: false, children: [] },
    ...spec,
  };
  const { stdout } = await run(programs.real, ["call", "Count", JSON.stringify(full), "1"], { env: stage.env, timeout: 120_000 });
  return Number(stdout.trim());
}

const formatted = (n) => n.toLocaleString("en-US");

// Opens demo.events from the schema tree.
async function openEvents(window) {
  await window.waitFor("the demo database in the tree", `return !!document.querySelector("tr[data-key='local/demo']")`);
  const open = await window.execute(`return document.querySelector("tr[data-key='local/demo']").getAttribute("aria-expanded") === "true"`);
  if (!open) await window.click("tr[data-key='local/demo']");
  await window.waitFor("demo.events in the tree", `return !!document.querySelector("tr[data-key='local/demo/events']")`);
  await window.click("tr[data-key='local/demo/events']");
}

async function openUsers(window) {
  await window.waitFor("demo.users in the tree", `return !!document.querySelector("tr[data-key='local/demo/users']")`);
  await window.click("tr[data-key='local/demo/users']");
  await gridWhen(window, "demo.users", (seen) => seen.head.startsWith("demo.users") && seen.loaded > 0);
}

// Real wheel turns over the rows pane until `enough` holds.
async function wheelUntil(window, what, enough) {
  return waitUntil(what, async () => {
    const seen = await grid(window);
    if (enough(seen)) return seen;
    await window.wheel(".rows-pane", 0, 4000);
    return false;
  }, 180_000, 50);
}

async function withWindow(name, body) {
  const window = await session.open(stage, programs.real);
  window.wheel = (css, dx, dy) => wheel(window, css, dx, dy);
  try {
    await window.waitFor("the status bar", `return !!document.querySelector("footer[aria-label='status bar']")`);
    await body(window);
  } finally {
    await window.screenshot(name).catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
}

// A wheel turn over the centre of `css`, delivered by the driver as real input.
async function wheel(window, css, dx, dy) {
  const id = await window.element(css);
  const origin = { "element-6066-11e4-a52e-4f735466cecf": id };
  const post = (body) =>
    fetch(`${window.base}/actions`, { method: body ? "POST" : "DELETE", headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) });
  await post({ actions: [{ type: "wheel", id: "wheel", actions: [{ type: "scroll", origin, x: 0, y: 0, deltaX: dx, deltaY: dy, duration: 50 }] }] });
  await post();
}

test("demo.events opens with its newest 200 rows and the count, and scrolling loads more", async () => {
  await withWindow("browser-grid", async (window) => {
    await openEvents(window);
    const first = await gridWhen(window, "the first rows and the count", (seen) => seen.count === "200 of 1,000,000 rows");
    assert.equal(first.head.startsWith("demo.events"), true, first.head);
    assert.equal(first.loaded, 200);
    assert.deepEqual(first.headers.find((h) => h.label === "ts"), { label: "ts", sort: "descending" });
    const sorted = [...first.ts].sort().reverse();
    assert.deepEqual(first.ts, sorted, "newest first");
    await window.screenshot("browser-grid-first");
    const more = await wheelUntil(window, "1,000 rows loaded", (seen) => seen.loaded >= 1000);
    assert.match(more.count, /^[\d,]+ of 1,000,000 rows$/);
    assert.equal(more.count, `${formatted(more.loaded)} of 1,000,000 rows`);
  });
});
