// The logs screen in the real window, on the demo log streams of the local server, with the program's own
// records shipped there too: the first page, picks in the cards, an added attrs card, paging by
// scrolling, the live tail bringing inserted records, the hold while scrolled down, the record pane, and
// records whose texts hold markup or control characters.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { programs, session, waitUntil } from "./lib/harness.mjs";
import { shippingEnv, startDemoStage, startLocal } from "./lib/local.mjs";

let local;
let stage;
let window;
before(async () => {
  local = await startLocal("logs");
  stage = await startDemoStage("logs", local, { env: shippingEnv(local) });
  window = await session.open(stage, programs.real);
});
after(async () => {
  await window?.close();
  await stage?.stop();
  await local?.stop();
});

const quoted = (text) => `'${text.replaceAll("\\", "\\\\").replaceAll("'", "\\'")}'`;

// One record into the gateway stream, dated `aheadSeconds` from now so that it stands first by ts.
function insertRecord({ log, level = "WARN", scope = "e2e", attrs = {}, aheadSeconds = 120 }) {
  return local.run(
    `INSERT INTO logs.gateway (ts, level, scope, log, attrs)
     SELECT now64(6) + toIntervalSecond(${aheadSeconds}), ${quoted(level)}, ${quoted(scope)}, ${quoted(log)}, CAST(${quoted(JSON.stringify(attrs))}, 'JSON')`,
  );
}

// What the logs screen shows, read as a user reads it.
const readLogs = `
  const screen = document.querySelector("section[aria-label='records']");
  if (!screen) return null;
  const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
  const pane = screen.querySelector(".pane");
  const rows = [...screen.querySelectorAll("tbody tr[data-index]")];
  const cards = [...document.querySelectorAll("[data-facet-card]")].map((card) => ({
    title: text(card.querySelector("header .title")),
    rows: [...card.querySelectorAll("tr[data-facet]")].map((row) => ({
      value: text(row.cells[0]),
      count: row.cells[1] ? text(row.cells[1]) : "",
      state: row.getAttribute("data-state"),
    })),
  }));
  return {
    loaded: text(screen.querySelector("[aria-label='loaded']")),
    state: text(screen.querySelector("[aria-label='state']")),
    headers: [...screen.querySelectorAll("thead th")].map(text),
    rows: rows.slice(0, 40).map((row) => ({
      index: Number(row.dataset.index),
      cells: [...row.cells].map((cell) => cell.textContent),
      elements: row.querySelectorAll("td *:not(span)").length,
      selected: row.getAttribute("aria-selected") === "true",
      height: Math.round(row.getBoundingClientRect().height),
    })),
    empty: text(screen.querySelector("tbody tr[data-empty]")),
    scrollTop: Math.round(pane.scrollTop),
    cards,
    detail: text(document.querySelector("aside[aria-label='record']")),
    focused: document.activeElement?.getAttribute("aria-label") ?? "",
    status: text(document.querySelector("footer [role='status']")),
    alert: text(document.querySelector("footer [role='alert']")),
  };`;

const logs = () => window.execute(readLogs);

// Waits for the screen to be `ready`; a timeout says what the screen showed last, so a failure can be read.
async function logsWhen(what, ready, limitMs = 120_000) {
  let last;
  try {
    return await waitUntil(
      what,
      async () => {
        last = await logs();
        return last && ready(last) ? last : false;
      },
      limitMs,
    );
  } catch (failure) {
    const shown = last && { loaded: last.loaded, state: last.state, empty: last.empty, status: last.status, alert: last.alert, scrollTop: last.scrollTop, rows: last.rows.length };
    throw new Error(`${failure.message}; the screen showed ${JSON.stringify(shown)}`);
  }
}

const loadedCount = (seen) => Number(seen.loaded.replace(/[^\d]/g, ""));
const card = (seen, title) => seen.cards.find((one) => one.title.startsWith(`${title} ·`));
// The time column reads "MM-DD hh:mm:ss.mmm", which sorts as text within a year.
const newestFirst = (rows) => rows.every((row, at) => at === 0 || rows[at - 1].cells[0] >= row.cells[0]);

// A wheel turn over the records, delivered by the driver as real input.
async function wheel(dy) {
  const id = await window.element("section[aria-label='records'] .pane");
  const origin = { "element-6066-11e4-a52e-4f735466cecf": id };
  const send = (method, body) =>
    fetch(`${window.base}/actions`, { method, headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) });
  const answer = await send("POST", {
    actions: [{ type: "wheel", id: "wheel", actions: [{ type: "scroll", origin, x: 0, y: 0, deltaX: 0, deltaY: dy, duration: 100 }] }],
  });
  if (!answer.ok) throw new Error(`wheel refused: ${await answer.text()}`);
  await send("DELETE");
}

// Waits for `ms` of the page's own time: the live tail has had its chances to tick meanwhile.
const pageWait = (ms) => window.execute(`return new Promise((done) => setTimeout(done, arguments[0]))`, ms);

test("the logs mode opens on the newest records of the last hour, live, with the program's own records among them", async () => {
  await window.waitFor("the workspace", `return !!document.querySelector("section[aria-label='workspace']")`);
  await window.keys("g");
  const seen = await logsWhen("the first page", (one) => one.state === "live" && one.rows.length > 0);
  await window.click("section[aria-label='records'] header");
  await window.keys("f");
  assert.equal((await logs()).focused, "search messages");
  assert.deepEqual(seen.headers.slice(0, 5), ["time", "stream", "level", "scope", "message"]);
  assert.ok(newestFirst(seen.rows), JSON.stringify(seen.rows.map((row) => row.cells[0])));
  assert.match(seen.loaded, /^[\d,]+ loaded$/);
  assert.ok(card(seen, "stream") && card(seen, "level"), JSON.stringify(seen.cards.map((one) => one.title)));
  // The program ships its own records (its logsQuery records carry the dimensions asked for).
  const shipped = await logsWhen("a record the program shipped of its own logs query", (one) =>
    one.rows.some((row) => row.cells[1] === "tallowmere" && row.cells[4].includes('dimensions=["stream","level"]')),
  );
  assert.deepEqual(
    new Set(card(shipped, "stream").rows.map((row) => row.value)),
    new Set(["gateway", "tallowmere", "billing"]),
  );
  await window.screenshot("logs-live");
});

test("a day's window paused shows the first 1,000 records newest first, and scrolling to the end loads an older page", async () => {
  await window.click("section[aria-label='records'] .pane");
  await window.keys("5");
  await window.click("label:has(input[aria-label='paused'])");
  // A tick that started before the pause may still merge a few new records into the first page.
  const first = await logsWhen("the day's first page, paused", (one) => one.state === "paused" && loadedCount(one) >= 1000 && loadedCount(one) < 1100);
  assert.ok(newestFirst(first.rows));
  const counted = card(first, "stream").rows.reduce((sum, row) => sum + Number(row.count.replace(/,/g, "")), 0);
  assert.ok(counted > 1000, `the streams count ${counted} records in the day`);
  const lastShownBefore = first.rows.at(-1).cells[0];
  const older = await waitUntil(
    "an older page",
    async () => {
      const seen = await logs();
      if (loadedCount(seen) > loadedCount(first) && seen.state !== "loading") return seen;
      if (seen.state !== "loading") await wheel(20_000);
      return false;
    },
    240_000,
    200,
  );
  // A page holds the 1,000 newest records before the last one, with any that share the 1,000th one's time; a wheel
  // turn that reaches the new end before the probe sees the page may load one more.
  assert.ok(loadedCount(older) >= loadedCount(first) + 1000, `${older.loaded} after ${first.loaded}`);
  assert.ok(newestFirst(older.rows));
  assert.ok(older.rows.at(-1).cells[0] < lastShownBefore, "the rows at the end are older than the first page's");
  assert.match(older.status, /^[\d,]+ records loaded$/);

  // Browse mode and back: the older pages and the scroll place are still there, nothing asked again.
  const place = await logsWhen("the older page settled", (one) => one.state === "paused");
  assert.ok(place.scrollTop > 0, `scrolled to ${place.scrollTop}`);
  await window.click("label:has(input[value='browse'])");
  await window.waitFor("browse mode", `const records = document.querySelector("section[aria-label='records']"); return !records || !records.checkVisibility({ visibilityProperty: true })`);
  await window.screenshot("logs-away-in-browse");
  await window.keys("g");
  const back = await logsWhen("the logs screen again", (one) => one.state === "paused" && one.rows.length > 0);
  assert.ok(loadedCount(back) >= loadedCount(place), `${back.loaded} after ${place.loaded}`);
  assert.equal(back.scrollTop, place.scrollTop);
  await window.screenshot("logs-kept");
});

test("picking a level in keeps only its records and recounts the other cards", async () => {
  await window.execute(`document.querySelector("section[aria-label='records'] .pane").scrollTop = 0`);
  const before = await logsWhen("the day's first page again", (one) => one.scrollTop === 0);
  const gatewayBefore = card(before, "stream").rows.find((row) => row.value === "gateway").count;
  await window.click("section[aria-label='card level'] tr[data-facet]:has(td:first-child [title='ERROR']) td");
  const picked = await logsWhen("only errors", (one) =>
    one.state === "paused" && one.rows.length > 0 && one.rows.every((row) => row.cells[2] === "ERROR"),
  );
  const level = card(picked, "level");
  assert.deepEqual(level.rows[0], { value: "ERROR", count: level.rows[0].count, state: "in" });
  const gatewayErrors = card(picked, "stream").rows.find((row) => row.value === "gateway").count;
  assert.ok(Number(gatewayErrors.replace(/,/g, "")) < Number(gatewayBefore.replace(/,/g, "")), `${gatewayErrors} < ${gatewayBefore}`);
  // A right click drops the value instead; "clear" takes every pick back.
  await window.click("section[aria-label='card level'] header button");
  await logsWhen("every level again", (one) => card(one, "level").rows.every((row) => row.state === null) && one.rows.some((row) => row.cells[2] !== "ERROR"));
});

test("Enter with user in the add facet box adds the attrs.user card and a records column headed user", async () => {
  // The gateway stream alone: its records all carry a user, unlike the program's own.
  await window.click("section[aria-label='card stream'] tr[data-facet]:has(td:first-child [title='gateway']) td");
  await logsWhen("the gateway stream alone", (one) => one.rows.length > 0 && one.rows.every((row) => row.cells[1] === "gateway"));
  await window.click("input[aria-label='attrs key, then Enter']");
  await window.keys("user", "Enter");
  const added = await logsWhen("the attrs.user card and column", (one) => !!card(one, "attrs.user") && one.headers.includes("user") && one.rows.length > 0);
  assert.deepEqual(added.headers, ["time", "stream", "level", "scope", "message", "user"]);
  assert.ok(added.rows.every((row) => /^\{"id":"u-\d+"\}$/.test(row.cells[5])), JSON.stringify(added.rows.slice(0, 3)));
  assert.equal(
    await window.execute(`return document.querySelector("input[aria-label='attrs key, then Enter']").value`),
    "",
  );
  await window.click("section[aria-label='card attrs.user'] button[aria-label='remove card attrs.user']");
  await logsWhen("the card and column gone", (one) => !card(one, "attrs.user") && !one.headers.includes("user"));
  await window.click("section[aria-label='card stream'] header button");
  await logsWhen("every stream again", (one) => one.rows.some((row) => row.cells[1] !== "gateway"));
});

test("live again, records inserted into a stream arrive at the top as text; scrolled down the list is held", async () => {
  await window.keys("Escape");
  await window.click("label:has(input[aria-label='0.5s'])");
  await logsWhen("live", (one) => one.state === "live");
  const marker = `<b>bold</b> <img src=x onerror="document.title='owned'"> tab\there\u0007bell ${"long ".repeat(400)}end`;
  await insertRecord({ log: marker, attrs: { html: "<i>attr</i>", user: { id: "u-e2e" } } });
  const arrived = await logsWhen("the inserted record at the top", (one) => one.rows[0]?.cells[4].startsWith("<b>bold</b>"));
  const top = arrived.rows[0];
  assert.equal(top.cells[1], "gateway");
  assert.equal(top.cells[3], "e2e");
  assert.equal(top.elements, 0, "the message's markup makes no elements");
  assert.equal(top.height, arrived.rows[1].height, "a long message with a tab stays one row high");
  assert.ok(top.cells[4].includes("html=<i>attr</i>") && top.cells[4].includes("user.id=u-e2e"));
  assert.notEqual(await window.execute("return document.title"), "owned");

  await window.click("section[aria-label='records'] tbody tr[data-index='0'] td:nth-child(2)");
  const detail = await logsWhen("the record pane", (one) => one.rows[0].selected && one.detail.includes("user.id=u-e2e"));
  assert.match(detail.detail, /^record time \d{4}-\d\d-\d\dT[\d:.]+Z? stream gateway level WARN scope e2e <b>bold<\/b>/);
  await window.screenshot("logs-record");

  // Scrolled away from the top the view is held: nothing arrives and nothing moves until it is back.
  await window.execute(`document.querySelector("section[aria-label='records'] .pane").scrollTop = 3000`);
  await logsWhen("held", (one) => one.state === "held");
  // A tick that was under way when the hold began still lands; the list is still once it has.
  let previous = "";
  const held = await waitUntil("the held list to be still", async () => {
    const seen = await logs();
    const now = JSON.stringify([seen.state, seen.loaded, seen.scrollTop, seen.rows.map((row) => row.cells[4])]);
    const still = now === previous;
    previous = now;
    if (still) return seen;
    await pageWait(1000);
    return false;
  });
  await insertRecord({ log: "while held", aheadSeconds: 180 });
  await pageWait(3000);
  const still = await logs();
  assert.equal(still.state, "held");
  assert.equal(still.loaded, held.loaded);
  assert.equal(still.scrollTop, held.scrollTop);
  assert.deepEqual(still.rows.map((row) => row.cells[4]), held.rows.map((row) => row.cells[4]));
  await window.execute(`document.querySelector("section[aria-label='records'] .pane").scrollTop = 0`);
  await logsWhen("the held record after scrolling back", (one) => one.state === "live" && one.rows[0]?.cells[4] === "while held");

  // A press on the records holds the tail while it lasts. A release the page never hears (here the
  // press alone is sent) ends with the next move of the pointer without a button.
  // The press is made up, so WebKit's own pointer moves after the scroll back (buttons 0: no button is down for
  // it) may end it; it is made again just before the insert, after the list has settled.
  const press = () =>
    window.execute(
      `document.querySelector("section[aria-label='records'] .pane").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, buttons: 1 }))`,
    );
  await press();
  await pageWait(1500);
  await press();
  await insertRecord({ log: "while pressed", aheadSeconds: 240 });
  await pageWait(3000);
  assert.equal((await logs()).rows[0]?.cells[4], "while held", "nothing arrives while the press lasts");
  const origin = { "element-6066-11e4-a52e-4f735466cecf": await window.element("section[aria-label='records'] tbody tr[data-index='1'] td:nth-child(2)") };
  await window.pointer([], [{ type: "pointerMove", origin, x: 0, y: 0 }, { type: "pointerMove", origin, x: 5, y: 0 }]);
  await logsWhen("the record inserted while pressed", (one) => one.rows[0]?.cells[4] === "while pressed");
});

test("with the server gone the records stay and the failure is reported", async () => {
  const before = await logs();
  await local.stop();
  const failed = await logsWhen("the failed state", (one) => one.state === "failed");
  assert.match(failed.alert, /^query failed: /);
  // A tick under way when the server stopped may still land: the records shown stay, and may have grown by it.
  assert.ok(loadedCount(failed) >= loadedCount(before), `${failed.loaded} after ${before.loaded}`);
  assert.ok(failed.rows.length > 0);
});
