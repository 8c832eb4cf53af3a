// The schema tree with 10,000 tables: how long the page takes from a keystroke in the filter box to the
// tree's rows being updated and laid out, and to the next frame drawn, and from window creation to the first
// tree row drawn, measured in the real window on a local server that holds that many tables. Prints medians.
import { programs, session, waitUntil } from "../tests/e2e/lib/harness.mjs";
import { startDemoStage, startLocal } from "../tests/e2e/lib/local.mjs";

const tables = 10_000;
const queries = ["w", "wi", "wid", "wide", "wide 1", "wide 12", "wide 123", "t 9", "zz", ""];
const rounds = 9;

async function makeTables(local) {
  await local.run("CREATE DATABASE IF NOT EXISTS wide");
  let next = 0;
  const worker = async () => {
    while (next < tables) {
      const name = `t_${String(next++).padStart(5, "0")}`;
      await local.run(`CREATE TABLE wide.${name} (x UInt8) ENGINE = Memory`);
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
  // Each keystroke is timed twice from its input event: "work" ends when the page has updated the tree
  // (its own update and the observers that update wakes, a few microtasks on) and the new rows are styled
  // and laid out; "frame" ends after the first frame drawn after it (a task queued from that frame's
  // animation callback runs once its rendering is done), so it also holds the wait for the display.
  const timing = await window.execute(
    `const [queries, rounds] = arguments;
     const box = document.querySelector("input[aria-label='filter tables']");
     const tree = document.querySelector("[aria-label='schema tree'] tbody");
     const later = (then, hops) => queueMicrotask(() => (hops > 1 ? later(then, hops - 1) : then()));
     const once = (text) => new Promise((done) => {
       const begun = performance.now();
       box.value = text;
       box.dispatchEvent(new Event("input", { bubbles: true }));
       later(() => {
         tree.getBoundingClientRect();
         const work = performance.now() - begun;
         requestAnimationFrame(() => setTimeout(() => done({ work, frame: performance.now() - begun, rows: tree.rows.length }), 0));
       }, 3);
     });
     return (async () => {
       const results = {};
       for (let round = 0; round < rounds; round++) {
         for (const query of queries) {
           const { work, frame, rows } = await once(query);
           const result = (results[query] ??= { work: [], frame: [], rows });
           result.work.push(work);
           result.frame.push(frame);
           await new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next)));
         }
       }
       const median = (times) => [...times].sort((a, b) => a - b)[times.length >> 1];
       return Object.entries(results).map(([query, { work, frame, rows }]) => ({ query, rows, work: median(work), frame: median(frame) }));
     })();`,
    queries,
    rounds,
  );
  console.log(`  session opened to first tree row     ${firstRow.toFixed(0)} ms (program start included)`);
  for (const { query, rows, work, frame } of timing) {
    console.log(
      `  filter ${JSON.stringify(query).padEnd(12)} -> ${String(rows).padStart(4)} rows drawn: work ${work.toFixed(1).padStart(6)} ms, to the next frame ${frame.toFixed(1).padStart(6)} ms (medians of ${rounds})`,
    );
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
