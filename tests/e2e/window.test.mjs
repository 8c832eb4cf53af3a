// The real program's window: what a user sees, and the page's calls into the backend.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { clipboardText, programs, session, startStage } from "./lib/harness.mjs";

let stage;
before(async () => {
  stage = await startStage("window");
});
after(async () => {
  await stage?.stop();
});

// Opens the program, waits for the status bar, runs `body`, then saves a screenshot named after the test.
async function withWindow(name, body) {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitForText("footer[aria-label='status bar'] .product", "tallowmere v0.23.5");
    await body(window);
  } finally {
    await window.screenshot(name).catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
}

test("the window shows the title bar, the schema panel alone while no server is configured, and the version in the status bar", async () => {
  await withWindow("window-skeleton", async (window) => {
    await window.waitFor("the schema panel", `return !!document.querySelector("aside")`);
    const page = await window.execute(`
      const style = getComputedStyle(document.body);
      return {
        title: document.title,
        titleBar: document.querySelector("header").textContent.trim(),
        main: [...document.querySelector("main").children].map((child) => child.getAttribute("aria-label")),
        background: style.backgroundColor,
        font: style.fontFamily,
        url: location.href,
      };`);
    assert.deepEqual(page, {
      title: "tallowmere",
      titleBar: "tallowmere",
      main: ["schema"],
      background: "rgb(10, 12, 16)",
      font: "Oxanium, system-ui, sans-serif",
      url: "tallowmere://app/",
    });
    // The fonts come from the program itself: nothing else could serve them here.
    const fonts = await window.execute(`
      const loaded = (font) => document.fonts.load(font).then((faces) => faces.filter((face) => face.status === "loaded").length);
      return Promise.all([loaded("0.875rem Oxanium"), loaded("600 1rem Oxanium"), loaded('0.8125rem "Source Code Pro"')]);`);
    assert.ok(fonts.every((count) => count > 0), `fonts loaded: ${fonts}`);
  });
});

test("the page's files are served from the site root, and a missing one is not found", async () => {
  await withWindow("window-assets", async (window) => {
    const answers = await window.execute(`
      const asset = document.querySelector("script[type=module]").getAttribute("src");
      const read = (path) => fetch(path).then((r) => r.text().then((t) => ({ ok: r.ok, type: r.headers.get("content-type"), size: t.length })), (e) => ({ failed: String(e) }));
      return Promise.all([asset, "/", "/assets/nothing-here.js"].map(read)).then((all) => ({ asset, all }));`);
    assert.match(answers.asset, /^\/assets\/index-.*\.js$/);
    const [script, index, missing] = answers.all;
    assert.equal(script.ok, true);
    assert.match(script.type, /^text\/javascript/);
    assert.ok(script.size > 1000);
    assert.equal(index.ok, true);
    assert.match(index.type, /^text\/html/);
    assert.ok(missing.failed || missing.ok === false, JSON.stringify(missing));
  });
});

test("ten calls made at once each settle with their own answer", async () => {
  await withWindow("window-ten-calls", async (window) => {
    const calls = [
      ["Version"],
      ["Tables", "nope"],
      ["Drivers"],
      ["Tables", "nope-1"],
      ["Version"],
      ["Drivers"],
      ["Tables", "nope-2"],
      ["Version"],
      ["Tables", "nope-3"],
      ["Drivers"],
    ];
    const settled = await window.execute(
      `const [calls] = arguments;
       return Promise.all(calls.map(([method, ...args]) =>
         window.tallowmere.app[method](...args).then((ok) => ({ ok }), (failed) => ({ failed }))));`,
      calls,
    );
    const drivers = [
      { name: "clickhouse", user: true, views: true },
      { name: "typesense", user: false, views: false },
      { name: "local", user: false, views: true },
    ];
    assert.deepEqual(settled, [
      { ok: "v0.23.5" },
      { failed: 'no server "nope" in the config' },
      { ok: drivers },
      { failed: 'no server "nope-1" in the config' },
      { ok: "v0.23.5" },
      { ok: drivers },
      { failed: 'no server "nope-2" in the config' },
      { ok: "v0.23.5" },
      { failed: 'no server "nope-3" in the config' },
      { ok: drivers },
    ]);
  });
});

test("a call with the wrong number of arguments is refused with a clear text", async () => {
  await withWindow("window-argument-count", async (window) => {
    assert.deepEqual(await window.call("Tables"), { failed: "Tables takes 1 argument (server), not 0" });
    assert.deepEqual(await window.call("Version", "extra"), { failed: "Version takes 0 arguments (), not 1" });
    assert.deepEqual(await window.call("Tables", "a", "b"), { failed: "Tables takes 1 argument (server), not 2" });
  });
});

test("bad input through the bridge is refused and the window keeps answering", async () => {
  await withWindow("window-bad-input", async (window) => {
    const raw = (message) =>
      window.execute(
        `const [message] = arguments;
         return window.webkit.messageHandlers.tallowmere.postMessage(message)
           .then((ok) => ({ ok }), (failed) => ({ failed: failed instanceof Error ? failed.message : String(failed) }));`,
        message,
      );
    const shape = "a call is an object with a method name and a list of JSON texts as its arguments";
    const cases = [
      [42, shape],
      [null, shape],
      ["Version", shape],
      [["Version"], shape],
      [{ method: 7, args: [] }, shape],
      [{ method: "Version" }, shape],
      [{ method: "Version", args: "[]" }, shape],
      [{ method: "Tables", args: [5] }, "Tables: argument 1 is not a JSON text"],
      [{ method: "Tables", args: ['{"unclosed'] }, /^Tables: argument 1 \(server\): ./],
      [{ method: "Tables", args: ["5"] }, /^Tables: argument 1 \(server\): ./],
      [{ method: "Tables", args: ['"a" "b"'] }, /^Tables: argument 1 \(server\): ./],
      [{ method: "DropEverything", args: [] }, /^no method "DropEverything"; the methods are Version, Drivers, Tables/],
      // The methods only tests use are not in the program itself.
      [{ method: "TestWait", args: ["600000"] }, /^no method "TestWait"; the methods are /],
      [{ shell: "format", args: [] }, 'no shell function "format"; the shell offers setClipboardText'],
      [{ shell: "setClipboardText", args: [] }, "setClipboardText takes 1 argument (text), not 0"],
      [{ method: "Version", args: Array(65).fill("0") }, "Version was called with 65 arguments; a call has at most 64"],
    ];
    for (const [message, expected] of cases) {
      const answer = await raw(message);
      assert.ok(answer.failed !== undefined, `${JSON.stringify(message)} was not refused: ${JSON.stringify(answer)}`);
      if (expected instanceof RegExp) assert.match(answer.failed, expected, JSON.stringify(message));
      else assert.equal(answer.failed, expected, JSON.stringify(message));
    }

    // A huge payload is refused before anything reads it.
    const huge = await window.execute(`
      const text = JSON.stringify("x".repeat(65 * 1024 * 1024));
      return window.webkit.messageHandlers.tallowmere.postMessage({ method: "Tables", args: [text] })
        .then((ok) => ({ ok }), (failed) => ({ failed: failed.message }));`);
    assert.deepEqual(huge, { failed: "Tables: the arguments are larger than the 64 MiB a call may carry" });

    // Values JSON cannot carry are refused by the page's own functions, as rejections.
    const bigint = await window.execute(
      "return window.tallowmere.app.Tables(10n).then((ok) => ({ ok }), (failed) => ({ failed, type: typeof failed }))",
    );
    assert.equal(bigint.type, "string");
    assert.match(bigint.failed, /^Tables: /);

    assert.deepEqual(await window.call("Version"), { ok: "v0.23.5" });
  });
});

test("the clipboard takes the text the page gives it", async () => {
  await withWindow("window-clipboard", async (window) => {
    const text = "tallowmere\tclipboard ✓\nsecond line";
    const taken = await window.execute("return window.tallowmere.shell.setClipboardText(arguments[0])", text);
    assert.equal(taken, true);
    assert.equal(await clipboardText(stage.env), text);
    const refused = await window.execute(
      "return window.tallowmere.shell.setClipboardText(5).then((ok) => ({ ok }), (failed) => ({ failed }))",
    );
    assert.match(refused.failed, /^setClipboardText: argument 1 \(text\): /);
    assert.equal(await clipboardText(stage.env), text);
  });
});
