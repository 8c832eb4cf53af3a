// Data files as tables in the real window: a CSV file named on the command line opens as a table of the
// local server's files database, which the program runs itself; its rows show, and a facet card added from
// the shape panel counts its values and narrows the rows to a picked one.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { openMenuItem, outputDir, programs, session, startStage, waitUntil } from "./lib/harness.mjs";

// The window of the open dialog on the display, once it is there.
async function dialogWindow(env, title) {
  return waitUntil(`the dialog ${title}`, async () => {
    const found = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { env, timeout: 30_000 }).catch(() => ({ stdout: "" }));
    return found.stdout.trim().split("\n")[0] || false;
  });
}

const run = promisify(execFile);

let stage;
let samples;
before(async () => {
  fs.mkdirSync(outputDir, { recursive: true });
  const home = fs.mkdtempSync(path.join(outputDir, "files-home-"));
  fs.mkdirSync(path.join(home, ".config"), { recursive: true });
  // Only a local server: its engine lives in the home's data folder.
  fs.writeFileSync(path.join(home, ".config", "tallowmere.toml"), `[servers]\n  [servers.mine]\n    driver = "local"\n`, { mode: 0o600 });
  stage = await startStage("files", { home });
  samples = fs.mkdtempSync(path.join(outputDir, "files-samples-"));
  // The sample is written by the engine itself, through the program's own console call.
  const made = path.join(samples, "people.csv");
  const statement = `INSERT INTO FUNCTION file('${made}', 'CSVWithNames')
    SELECT number AS id, ['Oslo', 'Lima', 'Kyiv', 'Pune'][number % 4 + 1] AS city, concat('person ', toString(number)) AS name
    FROM numbers(400)`;
  await run(programs.real, ["call", "Query", JSON.stringify("mine"), JSON.stringify(""), JSON.stringify(statement), "1"], { env: stage.env, timeout: 120_000 });
  assert.ok(fs.existsSync(made), "the engine wrote the sample");
  const lines = path.join(samples, "cities.jsonl");
  const more = `INSERT INTO FUNCTION file('${lines}', 'JSONEachRow') SELECT ['Oslo', 'Lima'][number % 2 + 1] AS city, number AS n FROM numbers(6)`;
  await run(programs.real, ["call", "Query", JSON.stringify("mine"), JSON.stringify(""), JSON.stringify(more), "1"], { env: stage.env, timeout: 120_000 });
});
after(async () => {
  await stage?.stop();
  if (samples) fs.rmSync(samples, { recursive: true, force: true });
});

const readScreen = `
  const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
  const panel = document.querySelector("section[aria-label='rows']");
  const cards = [...document.querySelectorAll("[data-facet-card]")].map((card) => ({
    label: card.getAttribute("aria-label"),
    rows: [...card.querySelectorAll("tr[data-facet]")].map((row) => ({ value: text(row.cells[0]), count: text(row.cells[1]), state: row.dataset.state ?? "" })),
  }));
  const rows = [...(panel?.querySelectorAll("tbody tr[data-row]") ?? [])].map((row) => [...row.cells].map((cell) => text(cell)));
  return {
    head: text(panel?.querySelector("header")),
    count: text(panel?.querySelector("[aria-label='row count']")),
    headers: [...(panel?.querySelectorAll("thead tr.labels th") ?? [])].map((th) => text(th)),
    rows,
    cards,
    tree: [...document.querySelectorAll("[aria-label='schema tree'] tbody tr[data-key]")].map((row) => row.dataset.key),
    alert: text(document.querySelector("footer [role='alert']")),
  };`;

function screenWhen(window, what, ready, limitMs = 120_000) {
  return waitUntil(what, async () => {
    const seen = await window.execute(readScreen);
    return seen && ready(seen) ? seen : false;
  }, limitMs);
}

test("a CSV file named on the command line shows its rows, and a facet card picks a value", async () => {
  const window = await session.open(stage, programs.real, [path.join(samples, "people.csv")]);
  try {
    const opened = await screenWhen(window, "the rows of the file", (seen) => seen.head.startsWith("files.people.csv") && seen.rows.length > 0 && /400/.test(seen.count));
    assert.deepEqual(opened.headers.slice(-3), ["id", "city", "name"]);
    assert.ok(opened.tree.includes("mine/files/people.csv"), opened.tree.join(" "));
    assert.ok(opened.rows.some((row) => row.includes("person 0")), JSON.stringify(opened.rows.slice(0, 3)));

    await window.click("button[aria-label='facet city']");
    const faceted = await screenWhen(window, "the city card", (seen) => seen.cards.some((card) => card.label === "facet city" && card.rows.length === 4));
    const card = faceted.cards.find((one) => one.label === "facet city");
    assert.deepEqual(card.rows.map((row) => [row.value, row.count]).sort(), [["Kyiv", "100"], ["Lima", "100"], ["Oslo", "100"], ["Pune", "100"]]);

    await window.click("[data-facet-card][aria-label='facet city'] tr[data-facet]:has([title='Lima']) td");
    const picked = await screenWhen(window, "the rows of Lima", (seen) => /^100\b/.test(seen.count) && seen.rows.length > 0 && seen.rows.every((row) => row.includes("Lima")));
    // This home keeps no saved views, which is no failure; nothing else failed either.
    assert.equal(picked.alert, "");
    await window.screenshot("files-csv-facet");
  } finally {
    await window.screenshot("files-csv-last").catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
});

test("close file forgets the table and keeps the file; the new server form adds a local server by its folder", async () => {
  const window = await session.open(stage, programs.real);
  try {
    // The file opened by the test before is remembered by the engine's folder.
    await window.waitFor("the remembered file", `return !!document.querySelector("tr[data-key='mine/files']")`);
    const expanded = await window.execute(`return document.querySelector("tr[data-key='mine/files']").getAttribute("aria-expanded") === "true"`);
    if (!expanded) await window.click("tr[data-key='mine/files'] td");
    await window.waitFor("the file's table", `return !!document.querySelector("tr[data-key='mine/files/people.csv']")`);
    await window.waitFor("the last table shown again", `return !!document.querySelector("section[aria-label='rows'] tbody tr[data-row]")`);
    await openMenuItem(window, "tr[data-key='mine/files/people.csv']", "close file");
    await window.waitFor("the table gone", `return !document.querySelector("tr[data-key='mine/files/people.csv']")`);
    // It was the table shown (the window reopens the last one): the workspace lets it go too.
    await window.waitFor("no table open", `return !document.querySelector("section[aria-label='rows']")`);
    assert.ok(fs.existsSync(path.join(samples, "people.csv")), "the file stays");

    const folder = path.join(samples, "second engine");
    await window.click("input[aria-label='new server']");
    await window.keys("second");
    await window.waitFor("the driver choices", `return !!document.querySelector("input[name='new-server-driver'][value='local']")`);
    await window.click("label.chip:has(input[value='local'])");
    await window.waitFor("the folder box", `return !!document.querySelector("input[aria-label='folder']") && !document.querySelector("input[aria-label='url']")`);
    await window.click("input[aria-label='folder']");
    await window.keys(folder);
    await window.keys("Enter");
    // Its listing comes from an engine the program started on that folder.
    const row = await window.waitFor("the new server's listing", `const row = document.querySelector("tr[data-key='second']"); return row && /^second \\| \\d+/.test([...row.cells].map((c) => c.textContent.trim()).join(" | ")) && row.textContent;`);
    assert.ok(row.includes("second"));
    assert.ok(fs.existsSync(path.join(folder, "engine")), "the engine keeps its tables in the folder");
    const toml = fs.readFileSync(path.join(stage.home, ".config", "tallowmere.toml"), "utf8");
    assert.match(toml, /\[servers\.second\]\n    driver = "local"\n    url = ""\n    user = ""\n    password = ""\n    folder = "[^"]*second engine"\n/);
    await window.screenshot("files-local-added");
  } finally {
    await window.close();
  }
});

test("open file in the server menu takes the file picked in the file chooser", async () => {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the server in the tree", `return !!document.querySelector("tr[data-key='mine']")`);
    await openMenuItem(window, "tr[data-key='mine']", "open file");
    const dialog = await dialogWindow(stage.env, "Open files as tables of mine");
    // The chooser's location box takes the path (Control+L opens it; keys typed before it shows are lost, so
    // its text is replaced once it is there); Enter opens the file.
    const x = (...args) => run("xdotool", args, { env: stage.env, timeout: 60_000 });
    await x("windowfocus", "--sync", dialog);
    await x("key", "ctrl+l");
    await x("sleep", "1", "key", "ctrl+a", "type", "--delay", "60", path.join(samples, "cities.jsonl"));
    await x("sleep", "1", "key", "Return");
    const shown = await screenWhen(window, "the rows of the picked file", (seen) => seen.head.startsWith("files.cities.jsonl") && seen.rows.length === 6);
    assert.deepEqual(shown.headers.slice(-2), ["city", "n"]);
    // The file closed by the test before is not reopened at start, so no query of it failed.
    assert.doesNotMatch(shown.alert, /query failed|count failed|UNKNOWN_TABLE/);
    await window.screenshot("files-picked");
  } finally {
    await window.close();
  }
});

// The page's side of a drop: what the desktop hands over for dropped files is a text/uri-list.
test("a file dropped onto the window opens on the selected local server", async () => {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the server in the tree", `return !!document.querySelector("tr[data-key='mine']")`);
    const uri = "file://" + path.join(samples, "people.csv").split("/").map(encodeURIComponent).join("/");
    await window.execute(
      `const carried = new DataTransfer();
       carried.setData("text/uri-list", arguments[0] + "\\r\\n");
       document.querySelector("main").dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: carried }));`,
      uri,
    );
    // The table comes back with the view kept for it before (the facet pick of the first test, when it ran).
    const shown = await screenWhen(window, "the rows of the dropped file", (seen) => seen.head.startsWith("files.people.csv") && seen.rows.length > 0);
    assert.ok(shown.tree.includes("mine/files/people.csv"), shown.tree.join(" "));
  } finally {
    await window.close();
  }
});
