// The query console in the real window, on the demo data of the local server: completion of a database's
// tables and of the columns a statement names, running the statement under the cursor, a failing run that
// stops where it failed, a run that writes and makes the table browser reload, and a table name inserted
// from the schema tree.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { programs, rightClick, session, waitUntil } from "./lib/harness.mjs";
import { startDemoStage, startLocal } from "./lib/local.mjs";

let local;
let stage;
let window;

const scratchRows = async () => (await local.run("SELECT id FROM scratch.console_runs ORDER BY id FORMAT TSV")).trim().split("\n").filter(Boolean).map(Number);

before(async () => {
  local = await startLocal("console");
  // The runs write to a table of their own, not to the demo tables other tests read.
  await local.run("CREATE DATABASE IF NOT EXISTS scratch");
  await local.run("CREATE TABLE scratch.console_runs (id UInt32, label String) ENGINE = MergeTree ORDER BY id");
  stage = await startDemoStage("console", local);
  window = await session.open(stage, programs.real);
  await window.waitFor("the demo server in the tree", `return !!document.querySelector("tr[data-key='local']")`);
});
after(async () => {
  await window?.close();
  await stage?.stop();
  await local?.stop();
});

// What the console shows, read as a user reads it.
const readConsole = `
  const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
  const line = (role) => {
    const found = document.querySelector("footer [role='" + role + "']");
    return found ? [...found.querySelectorAll(".first, .rest")].map((half) => half.textContent).join("") || text(found) : "";
  };
  const result = document.querySelector("section[aria-label='result']");
  if (!result) return null;
  const numbers = [...document.querySelectorAll(".cm-lineNumbers .cm-gutterElement")];
  // The line number drawn level with a marker.
  const lineAt = (element) => {
    const box = element.getBoundingClientRect();
    const middle = (box.top + box.bottom) / 2;
    const number = numbers.find((one) => {
      const line = one.getBoundingClientRect();
      return line.height > 0 && line.top <= middle && middle < line.bottom;
    });
    return number ? Number(number.textContent) : null;
  };
  return {
    state: text(document.querySelector("[aria-label='run state']")),
    count: text(result.querySelector("[aria-label='result rows']")),
    headers: [...result.querySelectorAll("thead th")].map(text),
    rows: [...result.querySelectorAll("tbody tr[data-index]")].map((row) => [...row.cells].map(text)),
    empty: text(result.querySelector("tbody tr[data-empty]")),
    emptyDanger: !!result.querySelector("tbody tr[data-empty] td.danger"),
    markers: [...document.querySelectorAll(".cm-outcomes .outcome")].map((mark) => ({ line: lineAt(mark), outcome: mark.dataset.outcome, tip: mark.dataset.tip })),
    script: [...document.querySelectorAll(".cm-content .cm-line")].map((one) => one.textContent).join("\\n"),
    status: line("status"),
    alert: line("alert"),
  };`;

function consoleWhen(what, ready, limitMs) {
  return waitUntil(
    what,
    async () => {
      const seen = await window.execute(readConsole);
      return seen && ready(seen) ? seen : false;
    },
    limitMs,
  );
}

// Opens the console (made from the stored text the first time) and puts `script` in its editor over the
// whole text, as a user's paste does; the console keeps its answer and markers while another mode shows.
async function openConsole(script) {
  const made = await window.execute(`return !!document.querySelector("section[aria-label='query']")`);
  if (!made) await window.execute(`localStorage.setItem("tallowmere.console", JSON.stringify({ text: arguments[0] }))`, script);
  await window.click("label:has(input[value='query'])");
  await window.waitFor("the editor", `return !!document.querySelector(".cm-content") && !document.querySelector("section[aria-label='query'] button.run").disabled`);
  await window.click(".cm-content");
  await window.keys(["Control", "a"]);
  await window.execute(`
    const data = new DataTransfer();
    data.setData("text/plain", arguments[0]);
    document.querySelector(".cm-content").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`, script);
  await consoleWhen("the script in the editor", (seen) => seen.script === script);
}

// The labels and details of the completion list once it offers `label` (the keys typed before it may
// still show their own list for a moment).
function completions(what, label) {
  return waitUntil(what, async () => {
    const offered = await window.execute(
      `return [...document.querySelectorAll(".cm-tooltip-autocomplete li")].map((item) => [item.querySelector(".cm-completionLabel").textContent, item.querySelector(".cm-completionDetail")?.textContent ?? ""]);`,
    );
    return offered.some(([one]) => one === label) && offered;
  });
}

test("Mod-Enter runs the statement under the cursor and shows its rows; on an empty line it runs the one above", async () => {
  await openConsole("SELECT 1 AS one;\n\nSELECT number AS n, toString(number * 1000) AS s FROM numbers(5);");
  const fresh = await window.execute(readConsole);
  assert.deepEqual([fresh.state, fresh.count, fresh.empty], ["idle", "- rows", "no statement run"]);
  await window.click(".cm-content");
  await window.keys(["Control", "End"], ["Control", "Enter"]);
  const shown = await consoleWhen("the rows of numbers(5)", (seen) => seen.state === "done");
  assert.equal(shown.count, "5 rows");
  assert.deepEqual(shown.headers, ["n", "s"]);
  assert.deepEqual(shown.rows, [["0", "0"], ["1", "1000"], ["2", "2000"], ["3", "3000"], ["4", "4000"]]);
  assert.deepEqual(shown.markers, [{ line: 3, outcome: "ok", tip: "5 rows" }]);
  assert.match(shown.status, /^ran 1 statement, wrote 0 rows, 5 rows in \d+ms$/);
  await window.screenshot("console-rows");
  // The empty line between the two statements takes the one above.
  await window.keys("ArrowUp");
  await window.keys(["Control", "Enter"]);
  const above = await consoleWhen("the row of the first statement", (seen) => seen.headers[0] === "one");
  assert.deepEqual([above.count, above.rows], ["1 rows", [["1"]]]);
  assert.deepEqual(above.markers, [
    { line: 1, outcome: "ok", tip: "1 row" },
    { line: 3, outcome: "ok", tip: "5 rows" },
  ]);
  // Before the first statement there is nothing to run.
  await window.keys(["Control", "Home"], "Enter", "ArrowUp", ["Control", "Enter"]);
  const nothing = await consoleWhen("the refusal", (seen) => seen.alert === "nothing to run: the cursor is before the first statement");
  assert.equal(nothing.state, "done");
  await window.keys(["Control", "z"]);
});

test("the console keeps its answer, markers, undo history and a run under way while browse mode shows", async () => {
  await openConsole("SELECT 'kept' AS word;\nSELECT sleep(2) AS slept;");
  await window.keys(["Control", "Home"], ["Control", "Enter"]);
  await consoleWhen("the first answer", (seen) => seen.state === "done" && seen.headers[0] === "word");
  // The second statement runs on while browse mode shows.
  await window.keys(["Control", "End"], ["Control", "Enter"]);
  await consoleWhen("the second statement running", (seen) => seen.state === "running");
  await window.click("label:has(input[value='browse'])");
  const hidden = `const query = document.querySelector("section[aria-label='query']"); return !query || !query.checkVisibility({ visibilityProperty: true });`;
  await window.waitFor("browse mode", hidden);
  await window.screenshot("console-away-in-browse");
  await window.click("label:has(input[value='query'])");
  const back = await consoleWhen("the run finished while away", (seen) => seen.state === "done" && seen.headers[0] === "slept");
  assert.equal(await window.execute(hidden), false);
  // Shown again, the editor takes the focus once the press that showed it is over.
  await window.waitFor("the editor's focus", `return !!document.activeElement?.closest(".cm-editor")`);
  assert.deepEqual([back.count, back.rows], ["1 rows", [["0"]]]);
  assert.deepEqual(back.markers, [
    { line: 1, outcome: "ok", tip: "1 row" },
    { line: 2, outcome: "ok", tip: "1 row" },
  ]);
  // What was typed before leaving can be undone after coming back.
  await window.keys(["Control", "End"], " -- note");
  await consoleWhen("the note typed", (seen) => seen.script.endsWith(" -- note"));
  await window.click("label:has(input[value='browse'])");
  await window.waitFor("browse mode", hidden);
  await window.click("label:has(input[value='query'])");
  await window.waitFor("the editor's focus", `return !!document.activeElement?.closest(".cm-editor")`);
  await window.keys(["Control", "z"]);
  const undone = await consoleWhen("the note undone", (seen) => !seen.script.endsWith(" -- note"));
  assert.equal(undone.script, "SELECT 'kept' AS word;\nSELECT sleep(2) AS slept;");
  assert.deepEqual(undone.rows, [["0"]]);
  await window.screenshot("console-kept");
});

test("a three-statement run whose second is refused stops there: the refusal at its marker, the third never sent", async () => {
  await openConsole(
    "INSERT INTO scratch.console_runs VALUES (1, 'first');\nSELECT no_such_column FROM scratch.console_runs;\nINSERT INTO scratch.console_runs VALUES (3, 'third');",
  );
  await window.click(".cm-content");
  await window.keys(["Control", "a"], ["Control", "Enter"]);
  const failed = await consoleWhen("the failed run", (seen) => seen.state === "failed");
  const prefix = "statement 2 of 3 failed after 1 ran and wrote 1 row: ";
  assert.ok(failed.alert.startsWith(prefix), failed.alert);
  const refusal = failed.alert.slice(prefix.length);
  assert.match(refusal, /no_such_column/);
  assert.deepEqual(failed.markers, [
    { line: 1, outcome: "ok", tip: "wrote 1 row" },
    { line: 2, outcome: "danger", tip: refusal },
  ]);
  assert.deepEqual([failed.count, failed.empty, failed.emptyDanger], ["- rows", failed.alert, true]);
  assert.deepEqual(await scratchRows(), [1]);

  // The completion list over the markers: a database's tables after its name and a dot.
  const { ok: tables } = await window.call("Tables", "local");
  const demoTables = tables.filter((table) => table.database === "demo").map((table) => table.name).sort();
  await window.keys(["Control", "End"], "Enter", "Enter", "SELECT count() FROM demo.");
  const offered = await completions("the tables of demo", demoTables[0]);
  assert.deepEqual(offered.map(([label]) => label).sort(), demoTables);
  assert.ok(offered.every(([, detail]) => detail === "MergeTree"), JSON.stringify(offered));
  await window.screenshot("console-completion-and-markers");
  await window.keys("Escape");
  // The refusal reads at its marker.
  await window.execute(`
    const danger = document.querySelector(".cm-outcomes .outcome.danger");
    danger.dispatchEvent(new PointerEvent("pointerover", { bubbles: true }));
    danger.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));`);
  await window.waitFor("the refusal's tip", `return document.querySelector(".tip[role='tooltip']")?.textContent === arguments[0]`.replace("arguments[0]", JSON.stringify(refusal)));
  await window.screenshot("console-refusal-tip");
  await window.execute(`document.querySelector(".cm-outcomes .outcome.danger").dispatchEvent(new PointerEvent("pointerout", { bubbles: true }))`);
  await window.waitFor("the tip gone", `return !document.querySelector(".tip[role='tooltip']") || document.querySelector(".tip[role='tooltip']").hidden || getComputedStyle(document.querySelector(".tip[role='tooltip']")).display === "none"`);

  // The columns of the tables a statement names, ranked first, while a word is typed.
  await window.keys(";", "Enter", "SELECT  FROM demo.users;", "Escape", "Home", ..."SELECT ".split("").map(() => "ArrowRight"), "nick");
  const columns = await completions("the columns of demo.users", "nickname");
  assert.deepEqual(columns[0], ["nickname", "Nullable(String)"]);
  await window.keys("Escape");
});

test("an insert then a select shows the select's rows and the table browser reloads the changed table", async () => {
  // The table is open in the browser first.
  await window.click("label:has(input[value='browse'])");
  await window.execute(`localStorage.removeItem("tallowmere.session.local.scratch.console_runs")`);
  const open = await window.execute(`return document.querySelector("tr[data-key='local/scratch']")?.getAttribute("aria-expanded") === "true"`);
  if (!open) await window.click("tr[data-key='local/scratch'] td");
  await window.waitFor("the scratch table in the tree", `return !!document.querySelector("tr[data-key='local/scratch/console_runs']")`);
  await window.click("tr[data-key='local/scratch/console_runs'] td");
  const head = `return document.querySelector("section[aria-label='rows'] header")?.textContent.replace(/\\s+/g, " ").trim()`;
  await waitUntil("the scratch rows", async () => (await window.execute(head)) === "scratch.console_runs 1 of 1 rows");
  const treeCount = `return document.querySelector("tr[data-key='local/scratch/console_runs'] td:nth-child(2)")?.textContent.trim()`;
  assert.equal(await window.execute(treeCount), "1");

  await openConsole("INSERT INTO scratch.console_runs VALUES (10, 'ten'), (11, 'eleven');\nSELECT id, label FROM scratch.console_runs ORDER BY id;");
  await window.click(".cm-content");
  // The status line is the page's: the browser's reload of the changed table may report there soon after
  // the run, so every text it shows is kept.
  await window.execute(`
    const found = document.querySelector("footer [role='status']");
    const shown = () => [...found.querySelectorAll(".first, .rest")].map((half) => half.textContent).join("") || found.textContent.trim();
    globalThis.statusTexts = [];
    new MutationObserver(() => statusTexts.push(shown())).observe(found, { subtree: true, childList: true, characterData: true });`);
  await window.keys(["Control", "a"], ["Control", "Enter"]);
  const done = await consoleWhen("the run", (seen) => seen.state === "done");
  assert.deepEqual(done.rows, [["1", "first"], ["10", "ten"], ["11", "eleven"]]);
  const statusTexts = await window.execute("return statusTexts");
  assert.ok(
    statusTexts.some((text) => /^ran 2 statements, wrote 2 rows, 3 rows in \d+ms$/.test(text)),
    `the run's outcome on the status line, among ${JSON.stringify(statusTexts)}`,
  );
  assert.deepEqual(done.markers, [
    { line: 1, outcome: "ok", tip: "wrote 2 rows" },
    { line: 2, outcome: "ok", tip: "3 rows" },
  ]);
  // The change re-lists the server and the browser reads its table again.
  await waitUntil("the tree's new count", async () => (await window.execute(treeCount)) === "3");
  await window.click("label:has(input[value='browse'])");
  await waitUntil("the browser's new rows", async () => (await window.execute(head)) === "scratch.console_runs 3 of 3 rows");
  await window.screenshot("console-browser-reloaded");
});

test("the schema tree's insert into query puts the table's name at the cursor", async () => {
  await openConsole("SELECT count() FROM ");
  await window.click(".cm-content");
  await window.keys(["Control", "End"]);
  const open = await window.execute(`return document.querySelector("tr[data-key='local/demo']")?.getAttribute("aria-expanded") === "true"`);
  if (!open) await window.click("tr[data-key='local/demo'] td");
  await window.waitFor("demo.users in the tree", `return !!document.querySelector("tr[data-key='local/demo/users']")`);
  const at = await window.execute(`const box = document.querySelector("tr[data-key='local/demo/users'] td").getBoundingClientRect(); return { x: box.left + 20, y: box.top + box.height / 2 };`);
  await rightClick(stage.env, at.x, at.y);
  await window.waitFor("the table menu", `return document.querySelector("#schema-table-menu").matches(":popover-open")`);
  await window.click("#schema-table-menu button[data-action='insert']");
  const inserted = await consoleWhen("the inserted name", (seen) => seen.script === "SELECT count() FROM demo.users");
  assert.equal(inserted.script, "SELECT count() FROM demo.users");
  assert.equal(await window.execute(`return !!document.activeElement?.closest(".cm-editor")`), true);
  await window.keys(["Control", "Enter"]);
  const counted = await consoleWhen("the count of demo.users", (seen) => seen.state === "done" && seen.headers[0] === "count()");
  assert.deepEqual(counted.headers, ["count()"]);
});

test("the text typed just before the window closes is there when the window opens again", async () => {
  await openConsole("SELECT 'before closing' AS said;");
  await window.click(".cm-content");
  await window.keys(["Control", "End"], " -- typed last");
  // Closed at once: the console writes its text a moment after the last keystroke, and this comes sooner.
  await window.closeWindow();
  await window.close();
  window = await session.open(stage, programs.real);
  await window.waitFor("the editor", `return !!document.querySelector(".cm-content") && !document.querySelector("section[aria-label='query'] button.run").disabled`);
  const reopened = await window.execute(readConsole);
  assert.equal(reopened.script, "SELECT 'before closing' AS said; -- typed last");
  await window.screenshot("console-reopened");
});
