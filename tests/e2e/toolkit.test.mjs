// The page's widget toolkit in the real window: a small fixture of widget markup is put into the live page
// and driven with real input (WebDriver Actions for keys, clicks and drags; X input for right clicks).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { clipboardText, outputDir, programs, request, rightClick, session, startStage, waitUntil } from "./lib/harness.mjs";

let stage;
before(async () => {
  stage = await startStage("toolkit");
});
after(async () => {
  await stage?.stop();
});

const keyCodes = { Shift: "\uE008", Control: "\uE009", Enter: "\uE007", ArrowDown: "\uE015", Escape: "\uE00C" };
const elementKey = "element-6066-11e4-a52e-4f735466cecf";

// Widgets as a screen writes them: key-bound buttons, a button that asks twice, a table of rows in a
// scroll area, a gutter between two panes, and an element with a menu.
const fixture = `
  <div class="toolbar">
    <button id="alpha" data-hotkey="x a">alpha</button>
    <button id="beta" data-hotkey="x b">beta</button>
    <button id="gamma" data-hotkey="x c" disabled>gamma</button>
    <span id="hints-holder"></span>
    <button id="drop" class="danger">drop</button>
  </div>
  <div id="panes">
    <div id="left">
      <table id="rows">
        <thead><tr><th>id</th><th>name</th><th></th></tr></thead>
        <tbody>
          ${["ash", "birch", "cedar", "dogwood", "elm", "fir", "ginkgo", "hazel"]
            .map((name, at) => `<tr><td>${at + 1}</td><td>${name}  tree</td><td data-actions><button>open</button></td></tr>`)
            .join("")}
        </tbody>
      </table>
    </div>
    <div id="gutter" role="separator" tabindex="0" aria-orientation="vertical" data-gutter="left"></div>
    <div id="right"><p id="owner" data-menu="fixture-menu">right-click here</p></div>
  </div>
  <menu id="fixture-menu" popover>
    <button role="menuitem" data-action="open">open</button>
    <button role="menuitem" data-action="rename" disabled>rename</button>
    <button role="menuitem" data-action="copy">copy name</button>
  </menu>
  <style>
    #toolkit-fixture { position: fixed; inset: 0 0 2rem 0; z-index: 5; display: flex; flex-direction: column;
      gap: 1rem; padding: 1rem; background: var(--background); }
    #toolkit-fixture .toolbar { display: flex; gap: 0.5rem; align-items: center; }
    #panes { display: flex; height: 22rem; border: 1px solid var(--line); }
    #left { flex: 0 1 20rem; overflow: auto; min-width: 0; }
    #gutter { flex: 0 0 6px; background: var(--line); cursor: col-resize; }
    #right { flex: 1; padding: 1rem; }
    #owner { padding: 2rem; border: 1px dashed var(--line); }
    #rows { width: 100%; }
  </style>`;

// Puts the fixture into the page and a log of what reached the page: clicks past the toolkit, widget
// events, and the hints and armed states as they change.
const install = `
  document.getElementById("toolkit-fixture")?.remove();
  const root = document.createElement("div");
  root.id = "toolkit-fixture";
  root.innerHTML = arguments[0];
  document.body.append(root);
  if (!document.querySelector("[data-key-hints]")) root.querySelector("#hints-holder").setAttribute("data-key-hints", "");
  const log = (window.toolkitLog = []);
  root.addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (button?.id) log.push(["click", button.id]);
  });
  for (const name of ["mark", "menu", "resized"]) {
    document.addEventListener(name, (event) => {
      const detail = name === "mark" ? event.detail.indexes : event.detail;
      log.push([name, event.target.id, detail]);
    });
  }
  const hints = document.querySelector("[data-key-hints]");
  new MutationObserver(() => {
    const next = Array.from(document.querySelectorAll("[data-next]"), (element) => element.id);
    log.push(["hints", hints.textContent, next]);
  }).observe(hints, { childList: true, subtree: true, characterData: true });
  new MutationObserver((records) => {
    for (const record of records) log.push([record.target.hasAttribute("data-armed") ? "armed" : "disarmed", record.target.id]);
  }).observe(root.querySelector("#drop"), { attributes: true, attributeFilter: ["data-armed"] });
  return true;`;

const log = (window) => window.execute("return window.toolkitLog");
const clearLog = (window) => window.execute("window.toolkitLog.length = 0; return true");

async function actions(window, sources) {
  await request("POST", `${window.base}/actions`, { actions: sources });
  await request("DELETE", `${window.base}/actions`).catch(() => {});
}

async function elementId(window, css) {
  const found = await request("POST", `${window.base}/element`, { using: "css selector", value: css });
  return found[elementKey];
}

// Key presses, one after another ("x", "b", or [modifier, key] chords).
function keys(window, ...presses) {
  const steps = [];
  for (const press of presses) {
    const chord = (Array.isArray(press) ? press : [press]).map((key) => keyCodes[key] ?? key);
    for (const key of chord) steps.push({ type: "keyDown", value: key });
    for (const key of [...chord].reverse()) steps.push({ type: "keyUp", value: key });
  }
  return actions(window, [{ type: "key", id: "keyboard", actions: steps }]);
}

// Pointer actions with `held` modifier keys down throughout: the keys go down first and up last.
function withHeld(held, pointerActions) {
  const pause = { type: "pause" };
  return [
    {
      type: "key",
      id: "keyboard",
      actions: [...held.map((key) => ({ type: "keyDown", value: keyCodes[key] })), ...pointerActions.map(() => pause), ...held.map((key) => ({ type: "keyUp", value: keyCodes[key] }))],
    },
    { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [...held.map(() => pause), ...pointerActions, ...held.map(() => pause)] },
  ];
}

// Left clicks on the centres of elements.
async function clicks(window, held, ...targets) {
  const pointer = [];
  for (const css of targets) {
    const origin = { [elementKey]: await elementId(window, css) };
    pointer.push({ type: "pointerMove", origin, x: 0, y: 0, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 });
  }
  await actions(window, withHeld(held, pointer));
}

// A left-button drag from the centre of `from` to the centre of `to` moved by (dx, dy), in small moves.
async function drag(window, from, to, { dx = 0, dy = 0, held = [], steps = 6 } = {}) {
  const start = { [elementKey]: await elementId(window, from) };
  const end = await window.execute(
    `const [from, to, dx, dy] = arguments;
     const a = document.querySelector(from).getBoundingClientRect();
     const b = document.querySelector(to).getBoundingClientRect();
     return { x: Math.round(b.left + b.width / 2 - (a.left + a.width / 2) + dx), y: Math.round(b.top + b.height / 2 - (a.top + a.height / 2) + dy) };`,
    from,
    to,
    dx,
    dy,
  );
  const moves = [];
  let done = { x: 0, y: 0 };
  for (let step = 1; step <= steps; step++) {
    const next = { x: Math.round((end.x * step) / steps), y: Math.round((end.y * step) / steps) };
    moves.push({ type: "pointerMove", origin: "pointer", x: next.x - done.x, y: next.y - done.y, duration: 50 });
    done = next;
  }
  const pointer = [{ type: "pointerMove", origin: start, x: 0, y: 0, duration: 0 }, { type: "pointerDown", button: 0 }, ...moves, { type: "pointerUp", button: 0 }];
  await actions(window, withHeld(held, pointer));
}

// A screenshot taken at once, for states that last only a moment (the harness's waits for fonts and frames).
async function snapshot(window, name) {
  const png = await request("GET", `${window.base}/screenshot`);
  fs.mkdirSync(outputDir, { recursive: true });
  fs.writeFileSync(path.join(outputDir, `${name}.png`), Buffer.from(png, "base64"));
}

const markedNames = (window) =>
  window.execute(`return Array.from(document.querySelectorAll("#rows tbody tr[data-marked]"), (row) => row.cells[1].textContent.trim().split(" ")[0])`);

// Opens the program, waits for the page, puts the fixture in, runs `body`, and saves a screenshot.
async function withFixture(name, body) {
  const window = await session.open(stage, programs.real);
  try {
    await waitUntil("the page to draw", () => window.execute(`return document.querySelector("#app")?.childElementCount > 0`));
    await window.execute(install, fixture);
    await body(window);
  } finally {
    await window.screenshot(name).catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
}

test("a two-key sequence shows its hints after the first key and clicks its target after the second", async () => {
  await withFixture("toolkit-sequence", async (window) => {
    await keys(window, "x", "b");
    const seen = await log(window);
    const shown = seen.find(([kind, text]) => kind === "hints" && text !== "");
    assert.deepEqual(shown, ["hints", "xa alphab betac …", ["alpha", "beta", "gamma"]]);
    assert.deepEqual(
      seen.filter(([kind]) => kind === "click"),
      [["click", "beta"]],
    );
    assert.deepEqual(seen.at(-1), ["hints", "", []]);
    // A key that does not continue the sequence starts afresh: "x" then "a" after "x" "z".
    await clearLog(window);
    await keys(window, "x", "z", "x", "a");
    assert.deepEqual(
      (await log(window)).filter(([kind]) => kind === "click"),
      [["click", "alpha"]],
    );
    // Hints drop after a second, so their screenshot is taken at once.
    await keys(window, "x");
    await snapshot(window, "toolkit-sequence-hints");
  });
});

test("a danger button acts only on the second click", async () => {
  await withFixture("toolkit-danger", async (window) => {
    await clicks(window, [], "#drop");
    assert.equal(await window.execute(`return document.querySelector("#drop").hasAttribute("data-armed")`), true);
    await clicks(window, [], "#drop");
    assert.deepEqual(await log(window), [
      ["armed", "drop"],
      ["disarmed", "drop"],
      ["click", "drop"],
    ]);
    await clicks(window, [], "#drop");
  });
});

test("rows are marked by click, Shift, Control and drag, and Control+C copies them", async () => {
  await withFixture("toolkit-marks", async (window) => {
    await clicks(window, [], "#rows tbody tr:nth-child(2) td:nth-child(2)");
    await clicks(window, ["Shift"], "#rows tbody tr:nth-child(4) td:nth-child(2)");
    assert.deepEqual(await markedNames(window), ["birch", "cedar", "dogwood"]);
    await clicks(window, ["Control"], "#rows tbody tr:nth-child(3) td:nth-child(1)", "#rows tbody tr:nth-child(7) td:nth-child(1)");
    assert.deepEqual(await markedNames(window), ["birch", "dogwood", "ginkgo"]);

    await drag(window, "#rows tbody tr:nth-child(5) td:nth-child(2)", "#rows tbody tr:nth-child(7) td:nth-child(2)");
    assert.deepEqual(await markedNames(window), ["elm", "fir", "ginkgo"]);
    // A Control drag adds its band to the marks.
    await drag(window, "#rows tbody tr:nth-child(1) td:nth-child(1)", "#rows tbody tr:nth-child(2) td:nth-child(1)", { held: ["Control"] });
    assert.deepEqual(await markedNames(window), ["ash", "birch", "elm", "fir", "ginkgo"]);

    // Nothing selected and the focus on no field: the copy command takes the rows.
    assert.equal(await window.execute("return String(document.getSelection())"), "");
    await keys(window, ["Control", "c"]);
    const expected = "1\tash tree\n2\tbirch tree\n5\telm tree\n6\tfir tree\n7\tginkgo tree";
    await waitUntil("the rows on the clipboard", async () => (await clipboardText(stage.env)) === expected, 30_000);
    const marks = (await log(window)).filter(([kind]) => kind === "mark").map(([, table, indexes]) => [table, indexes]);
    assert.deepEqual(marks.at(-1), ["rows", [0, 1, 4, 5, 6]]);
  });
});

test("dragging a gutter resizes the pane before it in rem", async () => {
  await withFixture("toolkit-gutter", async (window) => {
    const before = await window.execute(`
      const root = parseFloat(getComputedStyle(document.documentElement).fontSize);
      return { root, width: document.querySelector("#left").getBoundingClientRect().width };`);
    // The pane starts at its 20rem basis.
    assert.equal(before.width, 20 * before.root);
    await drag(window, "#gutter", "#gutter", { dx: 80 });
    const size = `${((before.width + 80) / before.root).toFixed(2)}rem`;
    const seen = (await log(window)).filter(([kind]) => kind === "resized");
    assert.deepEqual(seen, [["resized", "gutter", { size }]]);
    const pane = await window.execute(`
      const left = document.querySelector("#left");
      return { width: left.getBoundingClientRect().width, basis: left.style.flexBasis, grow: left.style.flexGrow, share: document.querySelector("#gutter").getAttribute("data-share") };`);
    assert.ok(Math.abs(pane.width - (before.width + 80)) < 0.5, `the pane is ${pane.width} px wide`);
    assert.deepEqual([parseFloat(pane.basis), pane.grow], [parseFloat(size), "0"]);
    // The drag leaves the focus on the gutter, which shows the pane's share of the room.
    assert.match(pane.share, /^\d+%$/);
  });
});

test("a real right click opens the menu at the pointer, and the keys choose from it", async () => {
  await withFixture("toolkit-menu", async (window) => {
    const at = await window.execute(`const box = document.querySelector("#owner").getBoundingClientRect(); return { x: box.left + 40, y: box.top + 20 };`);
    await rightClick(stage.env, at.x, at.y);
    await waitUntil("the menu to open", () => window.execute(`return document.querySelector("#fixture-menu").matches(":popover-open")`), 30_000);
    const opened = await window.execute(`
      const menu = document.querySelector("#fixture-menu").getBoundingClientRect();
      return { left: menu.left, top: menu.top, focused: document.activeElement.textContent };`);
    assert.deepEqual(opened, { left: Math.round(at.x), top: Math.round(at.y), focused: "open" });
    await window.screenshot("toolkit-menu-open");
    // The disabled item is skipped.
    await keys(window, "ArrowDown", "Enter");
    assert.deepEqual(
      (await log(window)).filter(([kind]) => kind === "menu"),
      [["menu", "owner", { action: "copy" }]],
    );
    assert.equal(await window.execute(`return document.querySelector("#fixture-menu").matches(":popover-open")`), false);
  });
});
