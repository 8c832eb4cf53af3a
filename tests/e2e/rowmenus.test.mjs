// The grid's row menus, copying and exporting in the server's formats, and the saved-view tools, in the
// real window on the demo data of the local server. The program is the test build, whose extra methods
// answer the save dialog as a user would.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { clipboardText, programs, rightClick, session, waitUntil } from "./lib/harness.mjs";
import { localConfig, startDemoStage, startLocal } from "./lib/local.mjs";

let local;
let stage;
before(async () => {
  local = await startLocal("rowmenus");
  stage = await startDemoStage("rowmenus", local);
});
after(async () => {
  await stage?.stop();
  await local?.stop();
});

// The columns every test shows: texts, a time, a number and a nullable text, and no JSON.
const shownColumns = ["events.event_id", "events.ts", "events.user_id", "events.event_type", "events.referrer"];
const labels = ["event_id", "ts", "user_id", "event_type", "referrer"];

// The server's own answer to `sql`, asked over its HTTP interface.
async function serverAnswer(sql) {
  const url = new URL(local.url);
  url.searchParams.set("user", "default");
  url.searchParams.set("password", local.users.default);
  const answer = await fetch(url, { method: "POST", body: sql });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`the server refused ${sql}: ${text}`);
  return text;
}

// What a user reads off the window: the rows panel, the tools, the menus and the status bar.
const readWindow = `
  const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
  const panel = document.querySelector("section[aria-label='rows']");
  const rows = panel ? [...panel.querySelectorAll("tbody tr[data-row]")] : [];
  const items = (id) => {
    const menu = document.getElementById(id);
    if (!menu || !menu.matches(":popover-open")) return null;
    return [...menu.querySelectorAll("li")].map((li) => {
      const item = li.querySelector("[role=menuitem]");
      return item ? text(item) + (item.disabled ? " (off)" : "") : "[" + text(li) + "]";
    });
  };
  const name = document.querySelector("input[aria-label='view name']");
  return {
    count: text(panel?.querySelector("[aria-label='row count']")),
    head: text(panel?.querySelector("header")),
    loaded: rows.length,
    cells: rows.slice(0, 10).map((row) => [...row.cells].map((cell) => cell.textContent)),
    picked: rows.filter((row) => row.hasAttribute("data-marked")).map((row) => Number(row.dataset.row)),
    cellMenu: items("row-cell-menu"),
    headerMenu: items("row-header-menu"),
    copyFormats: items("row-copy-formats"),
    exportFormats: items("row-export-formats"),
    filters: Object.fromEntries([...(panel?.querySelectorAll("thead input[aria-label^='filter ']") ?? [])].map((box) => [box.getAttribute("aria-label").slice(7), box.value])),
    state: text(document.querySelector("[aria-label='save state']")),
    stateTip: document.querySelector("[aria-label='save state']")?.getAttribute("data-tip") ?? null,
    saveDisabled: [...document.querySelectorAll(".saved-view button")].find((b) => b.textContent === "save")?.disabled ?? null,
    name: name ? { value: name.value, focused: document.activeElement === name, selected: [name.selectionStart, name.selectionEnd], invalid: name.getAttribute("aria-invalid") } : null,
    views: [...document.querySelectorAll("tr[data-key^='local/demo/events#']")].map((row) => ({ key: row.dataset.key, name: text(row.querySelector("td.name")), current: row.getAttribute("aria-selected") === "true" })),
    status: text(document.querySelector("footer [role='status']")),
    alert: text(document.querySelector("footer [role='alert']")),
    running: text(document.querySelector("footer [aria-label='running']")),
    stop: !!document.querySelector("footer button[aria-label='stop the export']"),
  };`;

function seenWhen(window, what, ready, limitMs = 90_000) {
  return waitUntil(what, async () => {
    const seen = await window.execute(readWindow);
    return ready(seen) ? seen : false;
  }, limitMs);
}

async function withWindow(name, body) {
  const window = await session.open(stage, programs.hooks);
  try {
    await window.waitFor("the status bar", `return !!document.querySelector("footer[aria-label='status bar']")`);
    await body(window);
  } finally {
    await window.screenshot(name).catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
}

async function openDemo(window, table) {
  await window.waitFor("the demo database in the tree", `return !!document.querySelector("tr[data-key='local/demo']")`);
  const open = await window.execute(`return document.querySelector("tr[data-key='local/demo']").getAttribute("aria-expanded") === "true"`);
  if (!open) await window.click("tr[data-key='local/demo'] td");
  await window.waitFor(`demo.${table} in the tree`, `return !!document.querySelector("tr[data-key='local/demo/${table}']")`);
  await window.click(`tr[data-key='local/demo/${table}'] td`);
}

// Opens demo.events afresh with the five test columns and no saved view current.
async function openEvents(window) {
  await window.execute(
    `localStorage.setItem("tallowmere.view.local.demo.events", JSON.stringify({ columns: arguments[0] }));
     localStorage.removeItem("tallowmere.session.local.demo.events");
     localStorage.removeItem("tallowmere.current.local.demo.events");`,
    shownColumns,
  );
  await openDemo(window, "users");
  await seenWhen(window, "demo.users", (seen) => seen.head.startsWith("demo.users") && seen.loaded > 0);
  await openDemo(window, "events");
  return seenWhen(window, "the rows of demo.events", (seen) => seen.head.startsWith("demo.events") && seen.count === "200 of 1,000,000 rows" && seen.cells[0]?.length === 5);
}

async function typeFilter(window, label, text) {
  await window.click(`section[aria-label='rows'] thead input[aria-label='filter ${label}']`);
  await window.keys(["Control", "a"], "Backspace");
  if (text) await window.keys(text);
  await window.keys("Enter");
}

// A real right click on the centre of the element `css`.
async function rightClickOn(window, css) {
  const at = await window.execute(`const box = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`, css);
  await rightClick(stage.env, at.x, at.y);
}

const cell = (row, column) => `section[aria-label='rows'] tbody tr[data-row='${row}'] td[data-col='${column}']`;
const header = (column) => `section[aria-label='rows'] thead tr.labels th[data-col='${column}']`;
const quoted = (value) => `'${value.replaceAll("\\", "\\\\").replaceAll("'", "\\'")}'`;

test("a cell menu copies picked rows in the server's CSVWithNames, and show only filters the column by their values", async () => {
  await withWindow("rowmenus-copy", async (window) => {
    await openEvents(window);
    await window.click(cell(0, 1));
    await window.clickWith(["Control"], cell(2, 1));
    const picked = await seenWhen(window, "two picked rows", (seen) => seen.picked.join() === "0,2");
    await rightClickOn(window, cell(2, 3));
    const opened = await seenWhen(window, "the cell menu", (seen) => seen.cellMenu !== null);
    assert.deepEqual(opened.picked, [0, 2], "a right click on a picked row keeps the picks");
    const types = [...new Set([picked.cells[0][3], picked.cells[2][3]])];
    const what = types.length === 1 ? `"${types[0]}"` : "these 2 values";
    assert.deepEqual(opened.cellMenu, [
      "copy 2 rows as",
      types.length === 1 ? "copy value" : "copy values",
      "copy column names",
      `show only ${what}`,
      `hide ${what}`,
      "facet column",
      "chart column",
      "group by column",
      "hide column",
      "export rows as",
    ]);
    await window.keys("ArrowRight");
    const submenu = await seenWhen(window, "the copy formats", (seen) => seen.copyFormats !== null && seen.cellMenu !== null);
    assert.deepEqual(submenu.copyFormats.slice(0, 5), ["[common]", "TSVWithNames", "TSV", "CSVWithNames", "CSV"]);
    assert.ok(submenu.copyFormats.includes("[other]"), submenu.copyFormats.join(", "));
    assert.ok(!submenu.copyFormats.includes("Parquet"), "binary formats are not copied");
    assert.ok(!submenu.copyFormats.some((name) => /Wire|^Hash$|^Buffers$|ODBCDriver2/.test(name)));
    await window.screenshot("rowmenus-cell-menu-formats");

    await window.click("#row-copy-formats button[data-action='copy-as:CSVWithNames']");
    await seenWhen(window, "the copy reported", (seen) => seen.status === "copied 2 rows as CSVWithNames");
    const ids = [picked.cells[0][0], picked.cells[2][0]].map(quoted).join(", ");
    const expected = await serverAnswer(
      `SELECT ${labels.join(", ")} FROM demo.events WHERE event_id IN (${ids}) ORDER BY indexOf([${ids}], toString(event_id)) FORMAT CSVWithNames`,
    );
    assert.equal(expected.split("\n").length, 4, expected);
    assert.equal(await clipboardText(stage.env), expected);

    await rightClickOn(window, cell(2, 3));
    await seenWhen(window, "the cell menu again", (seen) => seen.cellMenu !== null);
    await window.click("#row-cell-menu button[data-action='show-only']");
    const filter = types.length === 1 ? `=${types[0]}` : `=${types.join(", ")}`;
    const filtered = await seenWhen(window, "the filter set and only the picked values shown", (seen) => seen.filters.event_type === filter && / 1 filter$/.test(seen.head) && seen.loaded > 0 && seen.cells.every((row) => types.includes(row[3])));
    assert.match(filtered.count, /^200 of [\d,]+ rows$/);
    assert.notEqual(filtered.count, "200 of 1,000,000 rows");
    await typeFilter(window, "event_type", "");
    await seenWhen(window, "the filter gone", (seen) => seen.count === "200 of 1,000,000 rows");
  });
});

test("export rows as writes the whole view to the file the dialog names; a cancelled dialog leaves the status line alone", async () => {
  await withWindow("rowmenus-export", async (window) => {
    await openEvents(window);
    await typeFilter(window, "user_id", "= 42");
    const filtered = await seenWhen(window, "the rows of one user", (seen) => / 1 filter$/.test(seen.head) && /^\d+ of \d+ rows$/.test(seen.count));
    const count = Number.parseInt(filtered.count.split(" of ")[1], 10);
    assert.ok(count > 0 && count < 1000, `${count} rows`);

    await rightClickOn(window, header(3));
    const menu = await seenWhen(window, "the header menu", (seen) => seen.headerMenu !== null);
    assert.deepEqual(menu.headerMenu, ["sort ascending", "sort descending", "facet column", "chart column", "group by column", "hide column", "copy column names", "export rows as"]);
    await window.keys("End", "ArrowRight");
    const formats = await seenWhen(window, "the export formats", (seen) => seen.exportFormats !== null);
    assert.deepEqual(formats.exportFormats.slice(0, 3), ["[common]", "CSVWithNames", "TSVWithNames"]);
    assert.ok(formats.exportFormats.includes("Parquet"));
    await window.click("#row-export-formats button[data-action='export-as:CSVWithNames']");
    await seenWhen(window, "exporting shown", (seen) => seen.running === "exporting");
    const folder = fs.mkdtempSync(path.join(stage.home, "exports-"));
    const shown = await waitUntil("the save dialog", async () => (await window.call("TestAnswerDialog", folder, true)).ok);
    assert.deepEqual(shown, { title: "save demo.events", name: "events.csv", hidden: false, filters: 0 });
    const file = path.join(folder, "events.csv");
    const done = await seenWhen(window, "the export reported", (seen) => seen.status === `exported the rows as CSVWithNames to ${file}`);
    assert.equal(done.running, "");
    const written = fs.readFileSync(file, "utf8");
    const lines = written.trimEnd().split("\n");
    assert.equal(lines.length, count + 1, "a header line and every row of the view");
    assert.equal(lines[0], labels.map((label) => `"${label}"`).join(","));
    const direct = await serverAnswer(`SELECT ${labels.join(", ")} FROM demo.events WHERE user_id = 42 FORMAT CSVWithNames`);
    assert.deepEqual(lines.slice(1).sort(), direct.trimEnd().split("\n").slice(1).sort());

    // Cancelling: the running indicator comes and goes, and the status and alert lines stay as they were.
    await rightClickOn(window, header(3));
    await seenWhen(window, "the header menu again", (seen) => seen.headerMenu !== null);
    await window.keys("End", "ArrowRight");
    await seenWhen(window, "the export formats again", (seen) => seen.exportFormats !== null);
    await window.click("#row-export-formats button[data-action='export-as:TSVWithNames']");
    await seenWhen(window, "exporting shown again", (seen) => seen.running === "exporting");
    const cancelled = await waitUntil("the second dialog", async () => (await window.call("TestAnswerDialog", "", false)).ok);
    assert.equal(cancelled.name, "events.tsv");
    const after = await seenWhen(window, "the export over", (seen) => seen.running === "");
    assert.equal(after.status, done.status);
    assert.equal(after.alert, done.alert);
    await typeFilter(window, "user_id", "");
  });
});

test("a slow export is stopped from the status bar: the server stops, no file stays and no alert follows", async () => {
  // A view that streams slowly: a block of 100 rows every tenth of a second, for longer than any test runs.
  await local.run("CREATE VIEW IF NOT EXISTS demo.slow AS SELECT number AS n, sleepEachRow(0.001) AS pause FROM numbers(1000000) SETTINGS max_block_size = 100");
  const savesRunning = async () => local.run("SELECT count() FROM system.processes WHERE position(query, 'FORMAT TSVWithNames') > 0 AND position(query, 'system.processes') = 0 FORMAT TSV");
  await withWindow("rowmenus-export-stopped", async (window) => {
    await openDemo(window, "slow");
    await seenWhen(window, "the rows of demo.slow", (seen) => seen.head.startsWith("demo.slow") && seen.loaded > 0);
    await rightClickOn(window, header(0));
    await seenWhen(window, "the header menu", (seen) => seen.headerMenu !== null);
    await window.keys("End", "ArrowRight");
    await seenWhen(window, "the export formats", (seen) => seen.exportFormats !== null);
    await window.click("#row-export-formats button[data-action='export-as:TSVWithNames']");
    const running = await seenWhen(window, "exporting shown", (seen) => seen.running === "exporting");
    assert.equal(running.stop, true);
    const folder = fs.mkdtempSync(path.join(stage.home, "stopped-"));
    await waitUntil("the save dialog", async () => (await window.call("TestAnswerDialog", folder, true)).ok);
    // The file being written sits beside the chosen name until the save is whole.
    const writing = await waitUntil("the save under way", async () => {
      const names = fs.readdirSync(folder);
      return names.length > 0 && fs.statSync(path.join(folder, names[0])).size > 0 && names;
    });
    assert.match(writing[0], /^\.slow\.tsv\.[A-Z2-7]{8}\.part$/);
    assert.equal((await savesRunning()).trim(), "1");
    await window.screenshot("rowmenus-export-running");
    await window.click("footer button[aria-label='stop the export']");
    const stopped = await seenWhen(window, "the export stopped", (seen) => seen.status === "stopped exporting the rows as TSVWithNames");
    assert.equal(stopped.running, "");
    assert.equal(stopped.stop, false);
    assert.ok(!stopped.alert.includes("export"), stopped.alert);
    assert.deepEqual(fs.readdirSync(folder), []);
    await waitUntil("the server to stop the save", async () => (await savesRunning()).trim() === "0", 20_000);
  });
});

test("a view is saved, copied, renamed, reset, reopened from the tree and removed with two clicks", async () => {
  await withWindow("rowmenus-saved-views", async (window) => {
    const fresh = await openEvents(window);
    assert.equal(fresh.state, "unsaved");
    assert.equal(fresh.name, null);
    await window.click(".saved-view button:nth-of-type(1)");
    const saved = await seenWhen(window, "the view saved", (seen) => seen.state === "saved" && seen.views.length === 1);
    assert.equal(saved.status, "saved view events");
    assert.deepEqual([saved.name.value, saved.saveDisabled], ["events", true]);
    assert.deepEqual(saved.views.map((view) => [view.name, view.current]), [["events", true]]);
    const original = saved.views[0].key;

    await typeFilter(window, "user_id", "= 42");
    await seenWhen(window, "the view changed", (seen) => seen.state === "changed" && seen.saveDisabled === false);
    await window.click(".saved-view button:nth-of-type(2)");
    const copied = await seenWhen(window, "the copy saved", (seen) => seen.views.length === 2 && seen.state === "saved" && seen.name?.focused);
    assert.equal(copied.name.value, "events copy");
    assert.deepEqual(copied.name.selected, [0, "events copy".length], "the name is selected, ready to be typed over");
    await window.keys("user 42", "Enter");
    const renamed = await seenWhen(window, "the copy renamed", (seen) => seen.status === "saved view user 42" && seen.views.some((view) => view.name === "user 42"));
    assert.deepEqual(renamed.views.map((view) => [view.name, view.current]).sort(), [["events", false], ["user 42", true]]);
    await window.screenshot("rowmenus-saved-view-tools");

    // Reset asks twice; the current view stays current, now changed.
    await window.click(".saved-view button.danger");
    const armed = await window.execute(readWindow);
    assert.equal(armed.filters.user_id, "= 42");
    await window.click(".saved-view button.danger");
    const reset = await seenWhen(window, "the view reset", (seen) => seen.filters.user_id === "" && seen.count === "200 of 1,000,000 rows");
    assert.equal(reset.state, "changed");
    assert.equal(reset.name.value, "user 42");
    assert.ok(reset.cells[0].length > 5, "the fresh view shows every column");

    await window.click(`tr[data-key='${original}'] td.name`);
    const back = await seenWhen(window, "the first view reopened", (seen) => seen.name?.value === "events" && seen.state === "saved" && seen.cells[0]?.length === 5);
    assert.equal(back.filters.user_id, "");
    const copyKey = renamed.views.find((view) => view.name === "user 42").key;
    await window.click(`tr[data-key='${copyKey}'] td.name`);
    const reopened = await seenWhen(window, "the renamed copy reopened", (seen) => seen.name?.value === "user 42" && seen.state === "saved" && seen.filters.user_id === "= 42");
    assert.deepEqual(reopened.views.find((view) => view.key === copyKey).current, true);

    await window.click(`tr[data-key='${copyKey}'] button[aria-label='remove']`);
    assert.equal((await window.execute(readWindow)).views.length, 2, "one click only arms the button");
    await window.click(`tr[data-key='${copyKey}'] button[aria-label='remove']`);
    const removed = await seenWhen(window, "the copy removed", (seen) => seen.views.length === 1 && seen.status === "removed view user 42");
    assert.equal(removed.state, "unsaved");
    const stored = await window.call("Views");
    assert.deepEqual(stored.ok.map((view) => view.name), ["events"]);
    await window.click(`tr[data-key='${original}'] button[aria-label='remove']`);
    await window.click(`tr[data-key='${original}'] button[aria-label='remove']`);
    await seenWhen(window, "no saved views left", (seen) => seen.views.length === 0);
  });
});

test("a save the views server refuses keeps the view unsaved and says why on the alert line", async () => {
  const configFile = path.join(stage.home, ".config", "tallowmere.toml");
  fs.writeFileSync(configFile, localConfig(local.url).replace("$TALLOWMERE_LOCAL_VIEWS_PASSWORD", "not the password"));
  try {
    await withWindow("rowmenus-save-refused", async (window) => {
      await openEvents(window);
      await window.click(".saved-view button:nth-of-type(1)");
      const refused = await seenWhen(window, "the refusal", (seen) => seen.alert.startsWith("saving view events failed: "));
      assert.equal(refused.state, "not saved");
      assert.equal(refused.stateTip, refused.alert.replace(/ ×$/, ""));
      assert.match(refused.alert, /password/);
      assert.equal(refused.name, null, "no view became current");
      assert.deepEqual(refused.views, []);
      const current = await window.execute(`return localStorage.getItem("tallowmere.current.local.demo.events")`);
      assert.equal(current, "");
    });
  } finally {
    fs.writeFileSync(configFile, localConfig(local.url));
  }
});
