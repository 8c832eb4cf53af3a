// The first start with no configuration: the schema panel offers the demo, and one click makes a local server
// that loads the demo data and keeps the saved views; its databases then show in the tree. Nothing failed on
// the way, so the alert line stays empty throughout.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { outputDir, programs, session, startStage } from "./lib/harness.mjs";

let stage;
before(async () => {
  fs.mkdirSync(outputDir, { recursive: true });
  stage = await startStage("first-start");
});
after(async () => {
  await stage?.stop();
});

// The whole text of a status bar line: the window shows a long one shortened in its middle.
const line = (role) => `return document.querySelector("footer [role='${role}']").textContent.replace(/\\s+/g, " ").trim()`;

test("with no server configured, the demo is offered and one click brings its tables", async () => {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the demo offer", `return !!document.querySelector(".demo-offer button")`);
    // With no server keeping them there are no saved views to read: an empty list, which the page's own
    // reading at start has had too once this one is answered.
    assert.deepEqual(await window.call("Views"), { ok: [] });
    assert.equal(await window.execute(line("alert")), "");
    await window.screenshot("first-start-offer");
    await window.click(".demo-offer button");
    await window.waitFor("the demo server in the tree", `return !!document.querySelector("tr[data-key='demo']")`);
    assert.equal(await window.execute(`return !!document.querySelector(".demo-offer")`), false, "the offer goes once a server exists");
    const toml = fs.readFileSync(path.join(stage.home, ".config", "tallowmere.toml"), "utf8");
    assert.match(toml, /\[views\]\n  server = "demo"/);
    assert.match(toml, /\[servers\.demo\]\n    driver = "local"\n    url = ""\n    user = ""\n    password = ""\n    demo = "yes"\n/);
    // The first start of the engine loads the demo data: a minute on a busy machine.
    await window.waitFor("the demo's databases", `return !!document.querySelector("tr[data-key='demo/demo']")`, 300_000);
    // The saved views were read again from the demo, which keeps them now; no alert stays behind.
    assert.deepEqual(await window.call("Views"), { ok: [] });
    assert.equal(await window.execute(line("alert")), "");
    assert.equal(await window.execute(line("status")), "added server demo");
    await window.screenshot("first-start-demo");
  } finally {
    await window.close();
  }
});
