// The page's widget toolkit in the real window: a small fixture of widget markup is put into the live page
// and driven with real input (WebDriver Actions for keys, clicks and drags; X input for right clicks).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { clipboardText, programs, rightClick, session, startStage, waitUntil } from "./lib/harness.mjs";

let stage;
before(async () => {
  stage = await startStage("toolkit");
});
after(async () => {
  await stage?.stop();
});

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
  // Keys typed into a field the page focused by itself would be text, not bindings.
  document.activeElement?.blur();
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

// How far apart the centres of two elements are.
function offset(window, from, to) {
  return window.execute(
    `const [from, to] = arguments;
     const a = document.querySelector(from).getBoundingClientRect();
     const b = document.querySelector(to).getBoundingClientRect();
     return { x: Math.round(b.left + b.width / 2 - (a.left + a.width / 2)), y: Math.round(b.top + b.height / 2 - (a.top + a.height / 2)) };`,
    from,
    to,
  );
}

// Drags from the centre of one element to the centre of another.
async function dragTo(window, from, to, held = []) {
  const { x, y } = await offset(window, from, to);
  await window.drag(from, x, y, { held });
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
    await window.keys("x", "b");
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
    await window.keys("x", "z", "x", "a");
    assert.deepEqual(
      (await log(window)).filter(([kind]) => kind === "click"),
      [["click", "alpha"]],
    );
    // Hints drop after a second; on a busy machine the screenshot may come later, so it is tried again
    // until the hints were still up once it was taken.
    for (let attempt = 0; attempt < 5; attempt++) {
      await window.keys("x");
      await window.screenshot("toolkit-sequence-hints", { settle: false });
      if (await window.execute(`return document.querySelector("[data-key-hints]").textContent !== ""`)) break;
    }
  });
});

test("a danger button acts only on the second click", async () => {
  await withFixture("toolkit-danger", async (window) => {
    await window.clickWith([], "#drop");
    assert.equal(await window.execute(`return document.querySelector("#drop").hasAttribute("data-armed")`), true);
    await window.clickWith([], "#drop");
    assert.deepEqual(await log(window), [
      ["armed", "drop"],
      ["disarmed", "drop"],
      ["click", "drop"],
    ]);
    await window.clickWith([], "#drop");
  });
});

test("rows are marked by click, Shift, Control and drag, and Control+C copies them", async () => {
  await withFixture("toolkit-marks", async (window) => {
    await window.clickWith([], "#rows tbody tr:nth-child(2) td:nth-child(2)");
    await window.clickWith(["Shift"], "#rows tbody tr:nth-child(4) td:nth-child(2)");
    assert.deepEqual(await markedNames(window), ["birch", "cedar", "dogwood"]);
    await window.clickWith(["Control"], "#rows tbody tr:nth-child(3) td:nth-child(1)", "#rows tbody tr:nth-child(7) td:nth-child(1)");
    assert.deepEqual(await markedNames(window), ["birch", "dogwood", "ginkgo"]);

    await dragTo(window, "#rows tbody tr:nth-child(5) td:nth-child(2)", "#rows tbody tr:nth-child(7) td:nth-child(2)");
    assert.deepEqual(await markedNames(window), ["elm", "fir", "ginkgo"]);
    // A Control drag adds its band to the marks.
    await dragTo(window, "#rows tbody tr:nth-child(1) td:nth-child(1)", "#rows tbody tr:nth-child(2) td:nth-child(1)", ["Control"]);
    assert.deepEqual(await markedNames(window), ["ash", "birch", "elm", "fir", "ginkgo"]);

    // Nothing selected and the focus on no field: the copy command takes the rows.
    assert.equal(await window.execute("return String(document.getSelection())"), "");
    await window.keys(["Control", "c"]);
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
    await window.drag("#gutter", 80, 0);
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
    await window.keys("ArrowDown", "Enter");
    assert.deepEqual(
      (await log(window)).filter(([kind]) => kind === "menu"),
      [["menu", "owner", { action: "copy" }]],
    );
    assert.equal(await window.execute(`return document.querySelector("#fixture-menu").matches(":popover-open")`), false);
  });
});
