// Stale answers in the real window: an answer for an ask that is no longer the latest of its purpose
// changes nothing on screen, whether it succeeds or fails.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { programs, session } from "./lib/harness.mjs";
import { startDemoStage, startLocal } from "./lib/local.mjs";

let local;
let stage;
before(async () => {
  local = await startLocal("asks");
  stage = await startDemoStage("asks", local);
});
after(async () => {
  await stage?.stop();
  await local?.stop();
});

// What the rows panel shows: its head and the first cells of its first rows.
const shown = `
  const head = document.querySelector("section[aria-label='rows']").querySelector("[aria-label='row count']")?.textContent.trim();
  const rows = [...document.querySelectorAll("section[aria-label='rows'] tbody tr[data-row]")].slice(0, 3)
    .map((row) => [...row.cells].slice(0, 3).map((cell) => cell.textContent.trim()).join(" | "));
  return { head, rows, alert: document.querySelector("[role='alert']").textContent.trim() };`;

test("a superseded search answers nothing on screen: neither its rows nor the refusal of the older ask", async () => {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the demo database", `return !!document.querySelector("tr[data-key='local/demo']")`);
    if (!(await window.execute(`return document.querySelector("tr[data-key='local/demo']").getAttribute("aria-expanded") === "true"`))) {
      await window.click("tr[data-key='local/demo'] td");
    }
    await window.waitFor("demo.events in the tree", `return !!document.querySelector("tr[data-key='local/demo/events']")`);
    await window.click("tr[data-key='local/demo/events'] td");
    await window.waitFor("the first rows", `return document.querySelectorAll("section[aria-label='rows'] tbody tr[data-row]").length > 0`, 180_000);
    const before = await window.waitFor("the count", `const s = (() => { ${shown} })(); return s.head && s.head !== "-" && s;`, 180_000);
    // A search over every row of a million is slow; emptying the box after its call went out makes a
    // newer ask of the same purpose, which cancels the older one on the server.
    await window.keys("f");
    await window.keys("zzzz-no-such-text");
    // Past the search box's settling time the call is out; it is usually still running when the box empties.
    await new Promise((settle) => setTimeout(settle, 600));
    await window.keys(["Control", "a"], "Backspace");
    await window.waitFor("the search emptied and answered", `const s = (() => { ${shown} })(); return !document.querySelector("[aria-label='running']") && s.head === ${JSON.stringify(before.head)};`, 180_000);
    await window.execute(`return new Promise((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(done)), 2000))`);
    const after = await window.execute(shown);
    assert.deepEqual(after.rows, before.rows);
    assert.equal(after.head, before.head);
    assert.doesNotMatch(after.alert, /cancelled|newer ask/);
  } finally {
    await window.screenshot("asks-superseded").catch(() => {});
    await window.close();
  }
});
