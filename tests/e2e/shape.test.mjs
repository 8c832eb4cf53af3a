// The shape panel, the facets pane and the charts pane in the real window on demo.events: a filter
// built in the tree, a join with demo.users, grouping, facet picks in and out, and the time chart with
// its kinds, a split and a superseded answer.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { programs, session, waitUntil } from "./lib/harness.mjs";
import { startDemoStage, startLocal } from "./lib/local.mjs";

const run = promisify(execFile);

let local;
let stage;
let stages = 0;
before(async () => {
  local = await startLocal("shape");
});
after(async () => {
  await stage?.stop();
  await local?.stop();
});

const formatted = (n) => n.toLocaleString("en-US");

// What the browser shows, read as a user reads it.
const readScreen = `
  const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
  const panel = document.querySelector("section[aria-label='rows']");
  const cards = [...document.querySelectorAll("[data-facet-card]")].map((card) => ({
    label: card.getAttribute("aria-label"),
    head: text(card.querySelector("header .title")),
    rows: [...card.querySelectorAll("tr[data-facet]")].map((row) => ({ value: text(row.cells[0]), count: text(row.cells[1]), state: row.dataset.state ?? "" })),
  }));
  const charts = [...document.querySelectorAll("section.chart")].map((chart) => ({
    text: text(chart.querySelector("p")),
    title: text(chart.querySelector("header")),
    kind: chart.querySelector("svg.drawing")?.dataset.kind ?? "",
    buckets: Number(chart.querySelector("svg.drawing")?.dataset.buckets ?? 0),
    bars: chart.querySelectorAll("svg rect.mark").length,
    slices: chart.querySelectorAll("svg path.mark").length,
    lines: chart.querySelectorAll("svg g.lines path").length,
    legend: chart.querySelectorAll("header .legend .entry").length,
  }));
  return {
    head: text(panel?.querySelector("header")),
    count: text(panel?.querySelector("[aria-label='row count']")),
    headers: [...(panel?.querySelectorAll("thead tr.labels th") ?? [])].map((th) => text(th)),
    loaded: panel ? panel.querySelectorAll("tbody tr[data-row]").length : 0,
    applied: text(document.querySelector("section[aria-label='filter'] h3 .meta")),
    cards,
    charts,
    chartCalls: window.__chartCalls ?? 0,
    status: text(document.querySelector("footer [role='status']")),
    alert: text(document.querySelector("footer [role='alert']")),
    running: !!document.querySelector("footer [aria-label='running']"),
  };`;

function screenWhen(window, what, ready, limitMs = 120_000) {
  return waitUntil(what, async () => {
    const seen = await window.execute(readScreen);
    return seen && ready(seen) ? seen : false;
  }, limitMs);
}

// The count the server gives for a view of demo.events, asked by the program without a window.
async function directCount(view) {
  const spec = {
    server: "local", database: "demo", table: "events", alias: "events", columns: ["events.event_id"], search: "",
    where: { op: "group", any: false, children: [] }, ...view,
  };
  const { stdout } = await run(programs.real, ["call", "Count", JSON.stringify(spec), "1"], { env: stage.env, timeout: 120_000 });
  return JSON.parse(stdout).rows;
}

async function openEvents(window) {
  await window.waitFor("the demo database in the tree", `return !!document.querySelector("tr[data-key='local/demo']")`);
  const open = await window.execute(`return document.querySelector("tr[data-key='local/demo']").getAttribute("aria-expanded") === "true"`);
  if (!open) await window.click("tr[data-key='local/demo'] td");
  await window.waitFor("demo.events in the tree", `return !!document.querySelector("tr[data-key='local/demo/events']")`);
  await window.click("tr[data-key='local/demo/events'] td");
  return screenWhen(window, "the rows of demo.events", (seen) => seen.head.startsWith("demo.events") && seen.loaded > 0 && !seen.count.includes("-"));
}

// Chooses `value` in the last select box named `label` inside `scope`: native select lists are drawn
// by the toolkit of the desktop, out of the driver's reach, so the choice is made as the page sees it.
function choose(window, scope, label, value) {
  return window.execute(
    `const [scope, label, value] = arguments;
     const boxes = document.querySelectorAll(scope + " select[aria-label='" + label + "']");
     const box = boxes[boxes.length - 1];
     if (![...box.options].some((option) => option.value === value)) throw new Error("no choice " + value + " in " + label);
     box.value = value;
     box.dispatchEvent(new Event("change", { bubbles: true }));`,
    scope, label, value,
  );
}

// Counts the page's `Chart` calls, and holds the answer of the next one until released. The window's
// bridge object is fixed, so the page is handed a stand-in that forwards every other method.
const watchCharts = `
  const bridge = window.tallowmere;
  window.__chartCalls = 0;
  const Chart = (...args) => {
    window.__chartCalls += 1;
    const answer = bridge.app.Chart(...args);
    if (!window.__holdNext) return answer;
    window.__holdNext = false;
    return new Promise((release) => (window.__release = () => release(answer)));
  };
  const app = new Proxy(bridge.app, { get: (target, key) => (key === "Chart" ? Chart : target[key]) });
  try {
    Object.defineProperty(window, "tallowmere", { value: { app, shell: bridge.shell }, configurable: true, writable: true });
  } catch {}
  return window.tallowmere !== bridge;`;

// Each test starts from a home of its own, so no view shaped by an earlier test is reopened.
async function withWindow(name, body) {
  await stage?.stop();
  stage = await startDemoStage(`shape-${++stages}`, local);
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the status bar", `return !!document.querySelector("footer[aria-label='status bar']")`);
    await body(window);
  } finally {
    await window.screenshot(name).catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
}

test("a filter built in the tree counts what the server counts; a join adds the users' columns; grouping shows groups", async () => {
  await withWindow("shape-grouped", async (window) => {
    await openEvents(window);
    const expected = await directCount({ where: { op: "group", any: false, children: [{ op: ">=", ref: "events.duration_ms", values: ["4000"] }] } });
    assert.ok(expected > 0 && expected < 1_000_000, `counted ${expected}`);

    await window.click("section[aria-label='filter'] .head > button:nth-of-type(1)");
    await window.waitFor("a condition line", `return !!document.querySelector("section[aria-label='filter'] select[aria-label='operator']")`);
    await choose(window, "section[aria-label='filter']", "condition column", "events.duration_ms");
    await choose(window, "section[aria-label='filter']", "operator", ">=");
    await window.click("section[aria-label='filter'] input[aria-label='value, then Enter']");
    await window.keys("4000", "Enter");
    const filtered = await screenWhen(window, "the filtered count", (seen) => seen.count.endsWith(` of ${formatted(expected)} rows`));
    assert.equal(filtered.applied, "1 applied");
    assert.match(filtered.head, /1 filter$/);

    const before = filtered.headers.length;
    await window.click("section[aria-label='joins'] h3 button");
    await window.click("input[aria-label='table to join']");
    await window.keys("demo.users", "Enter");
    const joined = await screenWhen(window, "the users' columns", (seen) => seen.headers.includes("email") && seen.loaded > 0 && !seen.running);
    assert.ok(joined.headers.includes("plan") && joined.headers.includes("signup_date"), joined.headers.join(" "));
    assert.ok(!joined.headers.includes("users.user_id"), "the right side of the pair is not shown");
    assert.equal(joined.headers.length, before + 10);
    assert.equal(await window.execute(`return document.querySelector("section[aria-label='joins'] input[aria-label='alias']").value`), "users");
    assert.equal(joined.count, `200 of ${formatted(expected)} rows`, "a LEFT join on a key keeps the count");
    await window.screenshot("shape-filter-join");

    await window.click("section[aria-label='group by'] h3 button");
    await choose(window, "section[aria-label='group by']", "group by", "users.plan");
    const grouped = await screenWhen(window, "groups by plan", (seen) => seen.count.endsWith("groups") && seen.headers.join(" ") === "plan count" && !seen.running);
    assert.equal(grouped.loaded, 4);
    assert.equal(await window.execute(`return document.querySelector("[role='radiogroup'][aria-label='view'] label").textContent.trim()`), "groups 1");
  });
});

test("Enter on a column's check box hides the column and shows it again", async () => {
  await withWindow("shape-column-enter", async (window) => {
    await openEvents(window);
    const box = "input[type='checkbox'][aria-label='show referrer']";
    await screenWhen(window, "the referrer column", (seen) => seen.headers.includes("referrer") && seen.loaded > 0);
    await window.execute(`document.querySelector("${box}").focus()`);
    await window.keys("Enter");
    const hidden = await screenWhen(window, "referrer hidden", (seen) => !seen.headers.includes("referrer") && seen.loaded > 0);
    assert.equal(await window.execute(`return document.querySelector("${box}").checked`), false);
    assert.ok(hidden.headers.includes("status"), hidden.headers.join(" "));
    await window.screenshot("shape-column-hidden-by-enter");
    await window.keys("Enter");
    await screenWhen(window, "referrer shown again", (seen) => seen.headers.includes("referrer") && seen.loaded > 0);
    assert.equal(await window.execute(`return document.querySelector("${box}").checked`), true);
  });
});

test("a facet picked in and then out changes the rows and the other cards' counts", async () => {
  await withWindow("facets-picked", async (window) => {
    const first = await openEvents(window);
    const ready = await screenWhen(window, "the facet cards", (seen) => seen.cards.length >= 2 && seen.cards.every((card) => card.rows.length > 0));
    const card = (seen, label) => seen.cards.find((one) => one.label === label);
    const typeCard = ready.cards.find((one) => one.label === "facet event_type") ?? ready.cards[0];
    const other = ready.cards.find((one) => one !== typeCard);
    const picked = typeCard.rows[0];
    const expectedIn = Number(picked.count.replaceAll(",", ""));

    await window.click(`[data-facet-card][aria-label='${typeCard.label}'] tr[data-facet] td`);
    const kept = await screenWhen(window, "the rows of the picked value", (seen) =>
      seen.count.endsWith(` of ${picked.count} rows`) && JSON.stringify(card(seen, other.label).rows) !== JSON.stringify(other.rows));
    assert.equal(card(kept, typeCard.label).rows[0].state, "in");
    assert.ok(expectedIn < 1_000_000);

    const dropped = card(kept, other.label).rows[0];
    await window.execute(
      `const row = document.querySelector("[data-facet-card][aria-label='" + arguments[0] + "'] tr[data-facet]");
       row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 }));`,
      other.label,
    );
    const expectedOut = expectedIn - Number(dropped.count.replaceAll(",", ""));
    const both = await screenWhen(window, "the rows without the value picked out", (seen) => seen.count.endsWith(` of ${formatted(expectedOut)} rows`));
    assert.equal(card(both, other.label).rows.find((row) => row.value === dropped.value)?.state, "out");
    assert.match(both.head, /2 filters$/);
    assert.notEqual(first.count, both.count);
    await window.screenshot("facets-picks");
  });
});

test("a card of 200 values draws its first rows with the answer and every row soon after; its box filters them all", async () => {
  await withWindow("facets-grown", async (window) => {
    await window.waitFor("the demo database in the tree", `return !!document.querySelector("tr[data-key='local/demo']")`);
    await window.execute(
      `localStorage.setItem("tallowmere.view.local.demo.events", JSON.stringify({ facets: ["events.user_id"], charts: [] }));
       localStorage.removeItem("tallowmere.session.local.demo.events");
       // The rows each change of the card's table holds, as they are drawn.
       window.__cardRows = [];
       new MutationObserver(() => {
         const rows = document.querySelectorAll("[data-facet-card] tr[data-facet]").length;
         if (rows > 0 && rows !== window.__cardRows.at(-1)) window.__cardRows.push(rows);
       }).observe(document.body, { childList: true, subtree: true });`,
    );
    await openEvents(window);
    const grown = await screenWhen(window, "every value of the card", (seen) => seen.cards[0]?.rows.length === 200);
    assert.match(grown.cards[0].head, /^user_id · 200 of [\d,]+$/);
    const steps = await window.execute("return window.__cardRows");
    assert.ok(steps.length > 2 && steps[0] < 200, `drawn a slice at a time: ${steps.join(" ")}`);
    assert.deepEqual([...steps].sort((a, b) => a - b), steps, "the rows only grow");

    // The box hides every drawn value that does not hold its text, at once and as rows come in; the
    // server's answer for the text follows. Either way the value typed shows, and only values that hold it.
    const wanted = grown.cards[0].rows[150].value;
    await window.click("[data-facet-card] input[type=search]");
    await window.keys(wanted);
    const shown = await window.waitFor(
      `the values holding ${wanted}`,
      `const shown = [...document.querySelectorAll("[data-facet-card] tr[data-facet]")].filter((row) => !row.hidden).map((row) => row.cells[0].textContent.trim());
       return shown.includes(${JSON.stringify(wanted)}) && shown;`,
    );
    assert.ok(shown.every((value) => value.includes(wanted)), shown.join(" "));
  });
});

// The user_id card's drawn rows, and whether each is hidden or holds the focus.
const userRows = `return [...document.querySelectorAll("[data-facet-card][aria-label='facet user_id'] tr[data-facet]")]
  .map((row) => ({ value: row.cells[0].textContent.trim(), hidden: row.hidden, focused: row === document.activeElement }));`;

// Sets the amount column's filter as the page sees it, without moving the focus, and waits for the user_id
// card's next answer to be drawn, every value of it (the card's table is busy while rows still show the
// answer before).
async function filterAmount(window, text) {
  return window.execute(
    `const input = document.querySelector("input[aria-label='filter amount']");
     const last = () => performance.getEntriesByName("facet answer events.user_id", "measure").at(-1)?.startTime ?? -1;
     const before = last();
     input.value = arguments[0];
     input.dispatchEvent(new Event("change", { bubbles: true }));
     return (async () => {
       const card = document.querySelector("[data-facet-card][aria-label='facet user_id']");
       const counted = () => Number(/· ([\\d,]+)/.exec(card.querySelector("header .title").textContent)?.[1].replace(/,/g, ""));
       const drawn = () => !card.querySelector("[aria-busy]") && card.querySelectorAll("tr[data-facet]").length === counted();
       while (last() <= before || !drawn()) await new Promise((next) => setTimeout(next, 20));
     })();`,
    text,
  );
}

test("a card's rows take a new answer in place: the focused row never shows another value, rows hidden by the box follow it", async () => {
  await withWindow("facets-patched", async (window) => {
    await window.waitFor("the demo database in the tree", `return !!document.querySelector("tr[data-key='local/demo']")`);
    await window.execute(
      `localStorage.setItem("tallowmere.view.local.demo.events", JSON.stringify({ facets: ["events.user_id"], charts: [] }));
       localStorage.removeItem("tallowmere.session.local.demo.events");`,
    );
    await openEvents(window);
    const rows = () => window.execute(userRows);
    const all = await waitUntil("every value of the card", async () => {
      const seen = await rows();
      return seen.length === 200 && seen;
    });
    // Rows are patched, not torn down and made anew: an answer adds or takes away only the rows by which
    // its list is longer or shorter than the rows drawn.
    const churn = `window.__churn = { added: 0, removed: 0 };
       new MutationObserver((records) => {
         for (const record of records) {
           window.__churn.added += [...record.addedNodes].filter((node) => node.matches?.("tr[data-facet]")).length;
           window.__churn.removed += [...record.removedNodes].filter((node) => node.matches?.("tr[data-facet]")).length;
         }
       }).observe(document.querySelector("[data-facet-card][aria-label='facet user_id'] tbody"), { childList: true });`;
    await window.execute(churn);
    await filterAmount(window, "< 10");
    const filtered = new Set((await rows()).map((row) => row.value));
    const expected = { added: Math.max(0, filtered.size - all.length), removed: Math.max(0, all.length - filtered.size) };
    assert.deepEqual(await window.execute("return window.__churn"), expected, "rows added and removed by the answer");
    await filterAmount(window, "");
    const gone = all.slice(0, 24).find((row) => !filtered.has(row.value))?.value;
    assert.ok(gone, "a first value that the filter takes away");

    // Pressed twice the value is picked in and back out, its row keeps the focus; the filter's answer does
    // not hold it, and its row goes rather than show another value under the focus.
    const row = `[data-facet-card][aria-label='facet user_id'] tr[data-facet]:has([title='${gone}']) td`;
    await window.click(row);
    await waitUntil("the value picked in", () => window.execute(`return document.querySelector("${row}").parentElement.dataset.state === "in"`));
    await window.click(row);
    const focused = await waitUntil("the value picked out again, focused", async () => {
      const seen = (await rows()).find((one) => one.focused);
      return seen?.value === gone && (await window.execute(`return !document.querySelector("${row}").parentElement.dataset.state`)) && seen;
    });
    assert.equal(focused.value, gone);
    await filterAmount(window, "< 10");
    const moved = await rows();
    assert.ok(!moved.some((one) => one.value === gone), `${gone} left the card`);
    assert.deepEqual(moved.filter((one) => one.focused), [], "no other value under the focus");

    // A text that no drawn value holds: the box hides every row at once, and the answer for the text comes
    // into rows drawn before; every row holding the text shows from the moment it is drawn.
    const drawn = (await rows()).map((one) => one.value);
    const text = Array.from({ length: 900 }, (_, at) => String(100 + at)).find((one) => !drawn.some((value) => value.includes(one)));
    await window.execute(
      `const card = document.querySelector("[data-facet-card][aria-label='facet user_id']");
       const box = card.querySelector("input[type=search]");
       window.__hiddenHolding = [];
       new MutationObserver(() => {
         const text = box.value.toLowerCase();
         for (const row of card.querySelectorAll("tr[data-facet]")) {
           if (text && row.hidden && row.cells[0].textContent.toLowerCase().includes(text)) window.__hiddenHolding.push(row.cells[0].textContent.trim());
         }
       }).observe(card, { childList: true, subtree: true, characterData: true });`,
    );
    await window.click("[data-facet-card][aria-label='facet user_id'] input[type=search]");
    await window.keys(text);
    const answered = await waitUntil(`the answer for ${text}`, async () => {
      const seen = await rows();
      return seen.length > 0 && seen.every((one) => one.value.includes(text)) && seen;
    });
    assert.deepEqual(answered.filter((one) => one.hidden), []);
    assert.deepEqual(await window.execute("return window.__hiddenHolding"), [], "no row holding the text was drawn hidden");
    await window.screenshot("facets-patched-filtered");
  });
});

test("the time chart draws, redraws on a new kind without a call, splits into at most six series and keeps the newest answer", async (t) => {
  await withWindow("charts", async (window) => {
    await openEvents(window);
    const probe = await window.call("Chart", { server: "local", database: "demo", table: "events", alias: "events" }, { id: "probe", x: "events.ts", measures: [{ fn: "count", ref: "" }], split: "", period: "" }, 1);
    if (probe.failed && /not available/.test(probe.failed)) return t.skip("Chart is not in this build");
    const watching = await window.execute(watchCharts);
    const drawn = await screenWhen(window, "the time chart", (seen) => seen.charts[0]?.kind === "lines" && seen.charts[0].lines === 1);
    assert.match(drawn.charts[0].title, /^count by ts/);
    await window.screenshot("chart-lines");

    const calls = drawn.chartCalls;
    await window.click("section.chart .kinds button:nth-of-type(2)");
    const bars = await screenWhen(window, "bars", (seen) => seen.charts[0].kind === "bars" && seen.charts[0].bars > 0);
    assert.ok(bars.charts[0].buckets > 1);
    assert.equal(bars.charts[0].bars, bars.charts[0].buckets, "one bar per bucket");
    await window.screenshot("chart-bars");
    await window.click("section.chart .kinds button:nth-of-type(4)");
    const ring = await screenWhen(window, "the ring", (seen) => seen.charts[0].kind === "pie" && seen.charts[0].slices > 0);
    assert.ok(ring.charts[0].slices <= 4);
    await window.execute(`document.querySelector("section.chart svg path.mark").dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: 10, clientY: 10 }))`);
    await window.screenshot("chart-ring");
    if (watching) assert.equal((await window.execute(readScreen)).chartCalls, calls, "switching the kind asks nothing");

    await window.click("section.chart .kinds button:nth-of-type(2)");
    await choose(window, "section.chart", "split", "events.event_type");
    const split = await screenWhen(window, "the split", (seen) => seen.charts[0].legend > 1 && !seen.charts[0].text);
    assert.ok(split.charts[0].legend <= 6, `${split.charts[0].legend} series`);
    await window.screenshot("chart-split");

    if (!watching) return t.diagnostic("the window's bridge cannot be watched: no held answer");
    // The answer for the split on status is held back until after the one without a split.
    await window.execute("window.__holdNext = true");
    await choose(window, "section.chart", "split", "events.status");
    await window.waitFor("the held call", "return typeof window.__release === 'function'");
    await choose(window, "section.chart", "split", "");
    const single = await screenWhen(window, "the chart without a split", (seen) => seen.charts[0].legend === 0 && seen.charts[0].bars > 0);
    await window.execute("window.__release()");
    await window.execute("return new Promise((done) => setTimeout(done, 0))");
    const after = await window.execute(readScreen);
    assert.equal(after.charts[0].legend, 0, "the older answer changed nothing");
    assert.equal(after.charts[0].title, single.charts[0].title);
  });
});
