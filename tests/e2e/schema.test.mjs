// The frame and the schema panel in the real window, on the demo data of the local server.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { openMenuItem, programs, refocus, session, waitUntil } from "./lib/harness.mjs";
import { startDemoStage, startLocal } from "./lib/local.mjs";

let local;
let stage;
before(async () => {
  local = await startLocal("schema");
  stage = await startDemoStage("schema", local);
});
after(async () => {
  await stage?.stop();
  await local?.stop();
});

// The tree's rows as the user reads them: the cells' texts joined by " | ".
const rowsOf = `
  const rows = [...document.querySelectorAll("[aria-label='schema tree'] tbody tr[data-key], [aria-label='schema tree'] tbody tr[data-empty]")]
    .map((row) => [...row.cells].map((cell) => cell.textContent.trim()).join(" | "));`;
const treeRows = `${rowsOf} return rows;`;

// Whether the schema panel is shown: a hidden one may still be on the page, kept but invisible.
const schemaShown = `const aside = document.querySelector("aside[aria-label='schema']"); return !!aside && aside.checkVisibility({ visibilityProperty: true });`;

// What a status-bar line reads: its two halves without the close button.
function lineText(window, role) {
  return window.execute(`const line = document.querySelector("[role='" + arguments[0] + "']"); return [...line.querySelectorAll(".first, .rest")].map((half) => half.textContent).join("");`, role);
}

async function withWindow(name, body) {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the demo server in the tree", `return !!document.querySelector("tr[data-key='local']")`);
    await body(window);
  } finally {
    await window.screenshot(name).catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
}

test("the tree lists the demo databases and tables with their counts and sizes", async () => {
  await withWindow("schema-tree", async (window) => {
    // The selected server opens by itself; its databases open with a click.
    await window.waitFor("the databases", `return !!document.querySelector("tr[data-key='local/demo'] td")`);
    await window.click("tr[data-key='local/demo'] td");
    const rows = await window.waitFor("the demo tables", `${rowsOf} return rows.some((r) => r.startsWith("events |")) && rows;`);
    const events = rows.find((row) => row.startsWith("events |"));
    assert.match(events, /^events \| [\d,]+ \| [\d.,]+ (B|KiB|MiB|GiB)$/);
    const demo = rows.find((row) => row.startsWith("demo |"));
    assert.match(demo, /^demo \| \d+ \| [\d.,]+ (B|KiB|MiB|GiB)$/);
    const server = rows.find((row) => row.startsWith("local |"));
    assert.match(server, /^local \| \d+ \| $/);
  });
});

test("the filter narrows the tree, says when nothing matches, and clearing it restores the expansion", async () => {
  await withWindow("schema-filter", async (window) => {
    await window.waitFor("the databases", `return !!document.querySelector("tr[data-key='local/demo'] td")`);
    const before = await window.execute(treeRows);
    await window.click("input[aria-label='filter tables']");
    await window.keys("evnts");
    const narrowed = await window.waitFor("the filtered tree", `${rowsOf} return rows.length < ${before.length + 50} && rows.some((r) => r.startsWith("events |")) && rows.every((r) => !r.startsWith("users |")) && rows;`);
    assert.ok(narrowed.length >= 3, narrowed.join("\n"));
    await window.keys("zzzz");
    await window.waitFor("no table matches", `${rowsOf} return rows.length === 1 && rows[0] === "no table matches";`);
    await window.keys("Escape");
    const restored = await window.waitFor("the tree as before", `${rowsOf} return JSON.stringify(rows) === ${JSON.stringify(JSON.stringify(before))} && rows;`);
    assert.deepEqual(restored, before);
  });
});

test("s shows the pane hints and s s hides the schema panel; a restart brings back layout, server and expansion", async () => {
  const expanded = `return document.querySelector("tr[data-key='local/logs']")?.getAttribute("aria-expanded")`;
  let flipped;
  await withWindow("schema-keys", async (window) => {
    await window.waitFor("the databases", `return !!document.querySelector("tr[data-key='local/logs']")`);
    const was = await window.execute(expanded);
    await window.click("tr[data-key='local/logs'] td");
    flipped = was === "true" ? "false" : "true";
    await window.waitFor("logs flipped", `${expanded} === ${JSON.stringify(flipped)}`);
    await window.click("section[aria-label='workspace'] .screen");
    await window.keys("s");
    const hints = await window.waitFor("the key hints", `const t = document.querySelector("[data-key-hints]").textContent; return t.includes("schema") && t;`);
    assert.match(hints, /schema/);
    // The screenshot takes longer than a sequence waits: the sequence starts afresh after it.
    await window.screenshot("schema-hints");
    await window.keys("s", "s");
    await window.waitFor("the schema panel hidden", `return !(() => { ${schemaShown} })()`);
    const stored = await window.execute(`return JSON.parse(localStorage.getItem("tallowmere.layout")).schema`);
    assert.equal(stored, false);
    await window.keys("s", "s");
    await window.waitFor("the schema panel back", schemaShown);
    await window.keys("s", "s");
    await window.waitFor("the schema panel hidden again", `return !(() => { ${schemaShown} })()`);
  });
  // The same home again: the panel stays hidden; shown again, the logs database is as it was left.
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the workspace", `return !!document.querySelector("section[aria-label='workspace']")`);
    assert.equal(await window.execute(schemaShown), false);
    assert.equal(await window.execute(`return localStorage.getItem("tallowmere.server")`), "local");
    await window.keys("s", "s");
    await window.waitFor("the logs database as left", `${expanded} === ${JSON.stringify(flipped)}`);
  } finally {
    await window.screenshot("schema-restart");
    await window.close();
  }
});

test("hiding the schema panel keeps its filter, the add form and a refused field as typed, and asks for no drivers again", async () => {
  await withWindow("schema-hidden-kept", async (window) => {
    // A refused url in the edit rows of the demo server stays typed with its error.
    await window.execute(`document.querySelector("tr[data-key='local']").dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2 }))`);
    await openMenuItem(window, "tr[data-key='local']", "edit");
    await window.waitFor("the edit rows", `return !!document.querySelector("input[aria-label='url of local']")`);
    await window.click("input[aria-label='url of local']");
    await window.keys(["Control", "a"], "still typing", "Enter");
    await window.waitFor("the refusal in place", `return document.querySelector("input[aria-label='url of local']").getAttribute("aria-invalid") === "true"`);
    // A half-filled add form and a filter.
    await window.click("input[aria-label='new server']");
    await window.keys("third");
    await window.waitFor("the add form", `return !!document.querySelector("[aria-label='add server'] input[aria-label='url']")`);
    await window.click("[aria-label='add server'] input[aria-label='url']");
    await window.keys("http://third:8123");
    await window.click("input[aria-label='filter tables']");
    await window.keys("evnts");
    await window.waitFor("the filtered tree", `${rowsOf} return rows.some((r) => r.startsWith("events |")) && rows.every((r) => !r.startsWith("users |"));`);
    const kept = `
      const value = (css) => document.querySelector(css)?.value;
      const url = document.querySelector("input[aria-label='url of local']");
      return {
        filter: value("input[aria-label='filter tables']"),
        name: value("input[aria-label='new server']"),
        formUrl: value("[aria-label='add server'] input[aria-label='url']"),
        editedUrl: url?.value,
        refused: url?.getAttribute("aria-invalid") === "true",
        drivers: globalThis.driversAsked,
      };`;
    // From here on, every Drivers call that crosses to the backend is counted; one made here shows the count works.
    await window.execute(`
      globalThis.driversAsked = 0;
      const port = window.webkit.messageHandlers.tallowmere;
      const post = port.postMessage.bind(port);
      port.postMessage = (message) => {
        if (message?.method === "Drivers") globalThis.driversAsked++;
        return post(message);
      };
      return window.tallowmere.app.Drivers();`);
    const before = await window.execute(kept);
    assert.deepEqual(before, { filter: "evnts", name: "third", formUrl: "http://third:8123", editedUrl: "still typing", refused: true, drivers: 1 });

    await window.click("button[aria-label='schema'][aria-pressed]");
    await window.waitFor("the schema panel hidden", `return !(() => { ${schemaShown} })()`);
    await window.screenshot("schema-hidden-kept-away");
    await window.click("button[aria-label='schema'][aria-pressed]");
    await window.waitFor("the schema panel back", schemaShown);
    assert.deepEqual(await window.execute(kept), before);
    // The edit rows still act: Escape gives the field its stored url back.
    await window.click("input[aria-label='url of local']");
    await window.keys("Escape");
    assert.equal(await window.execute(`return document.querySelector("input[aria-label='url of local']").value`), local.url);
  });
});

test("dragging the gutter resizes the schema panel and stores its size", async () => {
  await withWindow("schema-gutter", async (window) => {
    const width = () => window.execute(`return document.querySelector("aside[aria-label='schema']").getBoundingClientRect().width`);
    const before = await width();
    await window.drag("[data-gutter='schema']", 120, 0);
    const after = await waitUntil("a wider panel", async () => ((await width()) > before + 60 ? await width() : 0));
    assert.ok(after > before + 60, `${before} -> ${after}`);
    const size = await window.execute(`return JSON.parse(localStorage.getItem("tallowmere.layout")).sizes.schema`);
    assert.match(size, /^\d+\.\d\drem$/);
  });
});

test("adding a server through the form lists it; a refused url stays typed with its error until Escape; remove asks twice", async () => {
  await withWindow("schema-add-server", async (window) => {
    await window.click("input[aria-label='new server']");
    await window.keys("second");
    await window.waitFor("the add form", `return !!document.querySelector("[aria-label='add server'] input[aria-label='url']")`);
    await window.click("[aria-label='add server'] input[aria-label='url']");
    await window.keys(local.url);
    await window.click("[aria-label='add server'] input[aria-label='user']");
    await window.keys("default");
    await window.screenshot("schema-add-form");
    await window.keys("Enter");
    await window.waitFor("the second server", `return !!document.querySelector("tr[data-key='second']")`);
    assert.match(await lineText(window, "status"), /added server second/);
    const saved = fs.readFileSync(path.join(stage.home, ".config", "tallowmere.toml"), "utf8");
    assert.match(saved, /\[servers\.second\]/);

    // Its edit rows, through the server menu's "edit".
    await window.execute(`
      const row = document.querySelector("tr[data-key='second']");
      row.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2 }));`);
    await openMenuItem(window, "tr[data-key='second']", "edit");
    await window.waitFor("the edit rows", `return !!document.querySelector("input[aria-label='url of second']")`);
    await window.click("input[aria-label='url of second']");
    await window.keys(["Control", "a"], "not a url", "Enter");
    const shown = await window.waitFor("the refusal in place", `
      const field = document.querySelector("input[aria-label='url of second']");
      return field.getAttribute("aria-invalid") === "true" && { value: field.value, error: field.validationMessage };`);
    assert.equal(shown.value, "not a url");
    assert.match(shown.error, /names no host/);
    assert.match(fs.readFileSync(path.join(stage.home, ".config", "tallowmere.toml"), "utf8"), new RegExp(local.url.replace(/[.]/g, "\\.")));
    await window.screenshot("schema-edit-refused");
    await window.keys("Escape");
    const restored = await window.execute(`const f = document.querySelector("input[aria-label='url of second']"); return { value: f.value, invalid: f.getAttribute("aria-invalid") }`);
    assert.equal(restored.value, local.url);
    assert.notEqual(restored.invalid, "true");

    // The remove button arms on the first click and acts on the second.
    await window.click("button[aria-label='remove second']");
    assert.equal(await window.execute(`return document.querySelector("button[aria-label='remove second']").hasAttribute("data-armed")`), true);
    assert.equal(await window.execute(`return !!document.querySelector("tr[data-key='second']")`), true);
    await window.click("button[aria-label='remove second']");
    await window.waitFor("the second server gone", `return !document.querySelector("tr[data-key='second']")`);
    assert.match(await lineText(window, "status"), /removed server second/);
  });
});

test("a server another program adds to the file is listed when the window comes back to the front", async () => {
  await withWindow("schema-file-changed", async (window) => {
    const file = path.join(stage.home, ".config", "tallowmere.toml");
    const before = fs.readFileSync(file, "utf8");
    try {
      fs.writeFileSync(file, `${before}\n  [servers.elsewhere]\n    driver = "clickhouse"\n    url = "${local.url}"\n    user = "default"\n    password = "$TALLOWMERE_LOCAL_PASSWORD"\n`);
      await refocus(stage.env);
      await window.waitFor("the server added elsewhere", `return !!document.querySelector("tr[data-key='elsewhere']")`);
      // Its databases are counted from the server the new entry names: it is in use, not only listed.
      const rows = await window.waitFor("its databases counted", `${rowsOf} return rows.some((r) => /^elsewhere \\| \\d+ \\| $/.test(r)) && rows;`);
      assert.ok(rows.some((row) => row.startsWith("local |")), rows.join("\n"));
    } finally {
      fs.writeFileSync(file, before);
    }
  });
});

test("a configuration that fails to load shows only its failure, centred", async () => {
  const broken = await startDemoStage("schema-broken", local, { config: "[servers\nnot toml" });
  try {
    const window = await session.open(broken, programs.real);
    try {
      const text = await window.waitFor("the failure", `const p = document.querySelector("main p"); return p && p.textContent;`);
      assert.match(text, /^reading the config failed: /);
      // The alert line holds the last failure: the configuration's, or the saved views' that needs it too.
      assert.match(await lineText(window, "alert"), /^reading the (config|saved views) failed: /);
      assert.equal(await window.execute(`return document.querySelector("main").children.length`), 1);
      await window.screenshot("schema-config-failure");
    } finally {
      await window.close();
    }
  } finally {
    await broken.stop();
  }
});
