// The window's machinery, through methods only the test build offers (tallowmere-testhooks).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { ended, programs, session, startStage, waitUntil } from "./lib/harness.mjs";

let stage;
before(async () => {
  stage = await startStage("hooks");
});
after(async () => {
  await stage?.stop();
});

async function withWindow(name, body) {
  const window = await session.open(stage, programs.hooks);
  let closed = false;
  try {
    await window.waitForText("footer[aria-label='status bar'] .product", "tallowmere v0.23.5");
    closed = (await body(window)) === "closed";
  } finally {
    if (!closed) {
      await window.screenshot(name).catch((failure) => console.log(`no screenshot: ${failure.message}`));
      await window.close();
    }
  }
}

// Starts a call and leaves it running; `settled(name)` later answers how it ended.
function start(window, name, method, ...args) {
  return window.execute(
    `const [name, method, args] = arguments;
     window.started = window.started ?? {};
     window.started[name] = window.tallowmere.app[method](...args).then((ok) => ({ ok }), (failed) => ({ failed }));
     return true;`,
    name,
    method,
    args,
  );
}

function settled(window, name) {
  return window.execute("return window.started[arguments[0]]", name);
}

test("a refused call never runs its method", async () => {
  await withWindow("hooks-refused-not-run", async (window) => {
    assert.deepEqual(await window.call("TestMark"), { failed: "TestMark takes 1 argument (text), not 0" });
    assert.deepEqual(await window.call("TestMark", "a", "b"), { failed: "TestMark takes 1 argument (text), not 2" });
    const unreadable = await window.call("TestMark", 5);
    assert.match(unreadable.failed, /^TestMark: argument 1 \(text\): ./);
    assert.deepEqual(await window.call("TestMarks"), { ok: [] });
    assert.deepEqual(await window.call("TestMark", "ran"), { ok: null });
    assert.deepEqual(await window.call("TestMarks"), { ok: ["ran"] });
  });
});

test("calls run off the window's thread, several at once, each settling its own promise", async () => {
  await withWindow("hooks-concurrent", async (window) => {
    assert.deepEqual(await window.call("TestOnWindowThread"), { ok: false });
    for (const name of ["a", "b", "c", "d"]) await start(window, name, "TestWait", 10_000);
    // Four calls waiting at once, while the window still answers others.
    await waitUntil("four calls waiting at once", async () => (await window.call("TestWaiting")).ok === 4);
    await start(window, "quick", "TestWait", 1);
    assert.deepEqual(await settled(window, "quick"), { ok: "slept" });
    assert.deepEqual(await window.call("Version"), { ok: "v0.23.5" });
    for (const name of ["a", "b", "c", "d"]) assert.deepEqual(await settled(window, name), { ok: "slept" });
    assert.deepEqual(await window.call("TestWaiting"), { ok: 0 });
  });
});

test("closing the window while a call waits ends the program promptly", async () => {
  await withWindow("hooks-close-while-waiting", async (window) => {
    const pid = (await window.call("TestPid")).ok;
    assert.ok(pid > 0);
    // The call would wait ten minutes; only the window's token can end it sooner.
    await start(window, "slow", "TestWait", 600_000);
    await waitUntil("the slow call to wait", async () => (await window.call("TestWaiting")).ok === 1);
    await window.screenshot("hooks-close-while-waiting");
    await window.closeWindow();
    await waitUntil(`process ${pid} to end`, () => ended(pid), 90_000);
    await window.close();
    return "closed";
  });
});

test("the save dialog answers the chosen path, or nothing when cancelled", async () => {
  await withWindow("hooks-save-dialog", async (window) => {
    const folder = fs.mkdtempSync(path.join(stage.home, "saves-"));
    await start(window, "save", "TestSaveDialog", "rows.csv", "Save the rows");
    const shown = await waitUntil("the save dialog to open", async () => (await window.call("TestAnswerDialog", folder, true)).ok);
    assert.deepEqual(shown, { title: "Save the rows", name: "rows.csv", hidden: false, filters: 0 });
    assert.deepEqual(await settled(window, "save"), { ok: path.join(folder, "rows.csv") });

    await start(window, "cancel", "TestSaveDialog", "other.csv", "Save again");
    await waitUntil("the second dialog to open", async () => (await window.call("TestAnswerDialog", "", false)).ok);
    assert.deepEqual(await settled(window, "cancel"), { ok: "" });
    assert.deepEqual(await window.call("TestAnswerDialog", "", false), { failed: "no save dialog is open" });
  });
});
