// Long asks in the real window: over a view of the demo events that costs seconds to read, the grid, the
// count, the facet cards and the chart each show the rows their server has read of the rows it will read,
// and the running indicator names what runs.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { programs, session, waitUntil } from "./lib/harness.mjs";
import { startDemoStage, startLocal } from "./lib/local.mjs";

let local;
let stage;
before(async () => {
  local = await startLocal("progress");
  // Every row waits 30 microseconds, two seconds a block of rows: each ask over the view reads for many
  // seconds whatever the machine's load, and the asks of one view run side by side. The condition names a
  // column, so that no count is answered from the table's own row count.
  await local.run("CREATE VIEW demo.slow_events AS SELECT * FROM demo.events WHERE sleepEachRow(0.00003) + user_id >= 0");
  stage = await startDemoStage("progress", local);
});
after(async () => {
  await stage?.stop();
  await local?.stop();
});

// Every progress bar on the page and the running indicator, read as a user reads them.
const readProgress = `
  const bars = {};
  for (const bar of document.querySelectorAll("[role='progressbar']")) {
    bars[bar.getAttribute("aria-label")] = { text: bar.getAttribute("aria-valuetext"), now: Number(bar.getAttribute("aria-valuenow") ?? -1) };
  }
  const running = document.querySelector("footer [aria-label='running']");
  return { bars, running: running ? running.textContent.replace(/\\s+/g, " ").trim() : "" };`;

test("a slow view shows its progress in the grid, the count, the facet cards and the chart while its asks run", async () => {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the demo database in the tree", `return !!document.querySelector("tr[data-key='local/demo']")`);
    await window.click("tr[data-key='local/demo'] td");
    await window.waitFor("demo.slow_events in the tree", `return !!document.querySelector("tr[data-key='local/demo/slow_events']")`);
    await window.click("tr[data-key='local/demo/slow_events'] td");

    // The view reads all million rows of the events for every ask: once the server has said so, the count
    // reads "{rows} of 1 M rows".
    const ofAMillion = /^[0-9.]+( [KM])? of 1 M rows$/;
    const first = await waitUntil(
      "the count's progress with the rows to read",
      async () => {
        const seen = await window.execute(readProgress);
        const count = seen.bars["progress of the count"];
        return count && ofAMillion.test(count.text) ? seen : false;
      },
      120_000,
    );
    assert.ok(first.bars["progress of the rows"], "the grid shows the progress of its rows");
    const facets = Object.keys(first.bars).filter((label) => label.startsWith("progress of facet "));
    assert.ok(facets.length > 0, `a facet card shows its progress: ${JSON.stringify(first.bars)}`);
    assert.ok(Object.keys(first.bars).some((label) => label.startsWith("progress of chart ")), "the chart box shows its progress");
    assert.match(first.running, /^querying (.+, )?count(, .+)?$/);
    assert.match(first.running, /\brows\b/);
    assert.match(first.running, /\bfacet \w+/);
    await window.screenshot("progress-long-asks");

    // The rows read grow while the asks run.
    await waitUntil(
      "the rows read to grow",
      async () => {
        const seen = await window.execute(readProgress);
        return Object.entries(seen.bars).some(([label, bar]) => first.bars[label] && ofAMillion.test(bar.text) && bar.now > first.bars[label].now);
      },
      120_000,
    );
  } finally {
    await window.close();
  }
});
