// The schema tree with 10,000 tables: how long the page takes from a keystroke in the filter box to the
// tree's rows being updated and laid out, and from window creation to the first tree row drawn, measured
// in the real window on a local server that holds that many tables. Prints medians.
import { programs, session, waitUntil } from "../tests/e2e/lib/harness.mjs";
import { startDemoStage, startLocal } from "../tests/e2e/lib/local.mjs";

const tables = 10_000;
const queries = ["w", "wi", "wid", "wide", "wide 1", "wide 12", "wide 123", "t 9", "zz", ""];

// Runs one statement as the local server's administrator.
async function run(local, statement) {
  const answer = await fetch(`${local.url}/?user=default`, {
    method: "POST",
    headers: { "X-ClickHouse-Key": local.users.default },
    body: statement,
  });
  if (!answer.ok) throw new Error(`${statement}: ${await answer.text()}`);
}

async function makeTables(local) {
  await run(local, "CREATE DATABASE IF NOT EXISTS wide");
  let next = 0;
  const worker = async () => {
    while (next < tables) {
      const name = `t_${String(next++).padStart(5, "0")}`;
      await run(local, `CREATE TABLE wide.${name} (x UInt8) ENGINE = Memory`);
    }
  };
  await Promise.all(Array.from({ length: 8 }, worker));
}

const local = await startLocal("bench-tree");
let stage;
let window;
try {
  const made = performance.now();
  await makeTables(local);
  console.log(`tree: made ${tables} tables in ${((performance.now() - made) / 1000).toFixed(1)} s`);
  stage = await startDemoStage("bench-tree", local);
  const opened = performance.now();
  window = await session.open(stage, programs.real);
  await window.waitFor("the first tree row", `return !!document.querySelector("tr[data-key='local']")`, 300_000);
  const firstRow = performance.now() - opened;
  await waitUntil("the listing", () => window.execute(`return document.querySelector("tr[data-key='local'] td:nth-child(2)").textContent.trim() !== "loading"`), 300_000);
  const timing = await window.execute(
    `const [queries, rounds] = arguments;
     const box = document.querySelector("input[aria-label='filter tables']");
     const tree = document.querySelector("[aria-label='schema tree'] tbody");
     const once = (text) => new Promise((done) => {
       const begun = performance.now();
       const seen = new MutationObserver(() => {
         seen.disconnect();
         tree.getBoundingClientRect();  // style and layout of the new rows
         done({ ms: performance.now() - begun, rows: tree.rows.length, changed: true });
       });
       seen.observe(tree, { childList: true, subtree: true, characterData: true });
       box.value = text;
       box.dispatchEvent(new Event("input", { bubbles: true }));
       setTimeout(() => { seen.disconnect(); done({ ms: performance.now() - begun, rows: tree.rows.length, changed: false }); }, 2000);
     });
     return (async () => {
       const results = {};
       for (let round = 0; round < rounds; round++) {
         for (const query of queries) {
           const { ms, rows, changed } = await once(query);
           (results[query] ??= { times: [], rows, changed }).times.push(ms);
           await new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next)));
         }
       }
       return Object.entries(results).map(([query, { times, rows, changed }]) => {
         times.sort((a, b) => a - b);
         return { query, rows, changed, ms: times[times.length >> 1] };
       });
     })();`,
    queries,
    5,
  );
  console.log(`  session opened to first tree row     ${firstRow.toFixed(0)} ms (program start included)`);
  for (const { query, rows, ms, changed } of timing) {
    // A text that leaves the drawn rows as they were changes nothing: the wait runs out at 2 s.
    if (!changed) {
      console.log(`  filter ${JSON.stringify(query).padEnd(12)} -> ${String(rows).padStart(6)} rows, nothing to redraw (the 2 s wait ran out)`);
      continue;
    }
    console.log(`  filter ${JSON.stringify(query).padEnd(12)} -> ${String(rows).padStart(6)} rows in ${ms.toFixed(2)} ms (median of 5)`);
  }
  const size = await window.execute(
    `return Promise.all([...document.querySelectorAll("script[src], link[rel=stylesheet]")].map((e) => fetch(e.src || e.href).then((r) => r.text()).then((t) => t.length))).then((s) => s.reduce((a, b) => a + b, 0))`,
  );
  console.log(`  page script and styles               ${(size / 1024).toFixed(0)} KiB`);
} finally {
  await window?.close();
  await stage?.stop();
  await local.stop();
}
