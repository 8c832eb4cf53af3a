// The logs screen with 10,000 records loaded, measured in the real window on a local server of its own:
// frame times while the records scroll (requestAnimationFrame), the script time of a live tick that
// merges 1,000 new records (the screen's "logs answer applied" user-timing measure: merge, sort and
// drawing), and the page's memory over 300 live ticks (DOM nodes, and the web process's resident size
// read from /proc, since WebKit offers no heap figure to the page). Prints each figure beside its aim.
import fs from "node:fs";

import { programs, session, waitUntil } from "../tests/e2e/lib/harness.mjs";
import { shippingEnv, startDemoStage, startLocal } from "../tests/e2e/lib/local.mjs";

// `n` gateway records dated `aheadMinutes` from now, so that they are the newest by ts and by insertion.
const insertRecords = (local, n, tag, aheadMinutes = 0) =>
  local.run(
    `INSERT INTO logs.gateway (ts, level, scope, log, attrs)
     SELECT now64(6) + toIntervalMinute(${aheadMinutes}) + toIntervalMillisecond(number), 'INFO', 'bench', concat('${tag} ', toString(number)),
            CAST(concat('{"n":', toString(number), ',"user":{"id":"u-', toString(number % 50), '"}}'), 'JSON')
     FROM numbers(${n})`,
  );

// The resident size in KiB of the web process that draws this stage's window (found by its HOME).
function webProcessKiB(home) {
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      const environment = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (!environment.includes(`HOME=${home}`)) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
      return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
    } catch {
      // a process that ended meanwhile, or one of another user
    }
  }
  return NaN;
}

const readState = `
  const screen = document.querySelector("section[aria-label='records']");
  if (!screen) return null;
  return {
    loaded: Number(screen.querySelector("[aria-label='loaded']").textContent.replace(/[^\\d]/g, "")),
    state: screen.querySelector("[aria-label='state']").textContent.trim(),
    top: screen.querySelector("tbody tr[data-index='0'] td:nth-child(5)")?.textContent ?? "",
  };`;

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const percentile = (values, share) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * share))];
const line = (what, figure, aim) => console.log(`  ${what.padEnd(46)} ${figure.padStart(14)}   aim ${aim}`);

const local = await startLocal("bench-logs");
let stage;
let window;
try {
  stage = await startDemoStage("bench-logs", local, { env: shippingEnv(local) });
  window = await session.open(stage, programs.real);
  const state = () => window.execute(readState);
  await window.waitFor("the workspace", `return !!document.querySelector("section[aria-label='workspace']")`, 300_000);
  await window.keys("g");
  await waitUntil("the logs screen", async () => (await state())?.state === "live", 300_000);
  // 10,000 records dated half an hour ahead arrive through the live tail at the top of the list.
  const pane = `document.querySelector("section[aria-label='records'] .pane")`;
  await insertRecords(local, 10_000, "load", 30);
  await waitUntil("10,000 loaded records", async () => (await state()).loaded >= 10_000, 600_000, 500);
  const loaded = (await state()).loaded;

  // Frame times while the list scrolls by 3 rows a frame, down and then up: 600 frames, or what 20 s give.
  // Besides the frame interval, the script time of each frame: from the frame's start (scroll events and
  // the rows drawn for them run before the animation callbacks) to the end of a forced layout.
  const scrolling = (box) =>
    window.execute(
      `const pane = ${box};
       pane.scrollTop = 0;
       return new Promise((done) => {
         const times = [];
         const script = [];
         let last = 0;
         let step = 72;
         // The run ends at 600 frames or after 20 s, and then no frame scrolls the box any more.
         let over = false;
         const finish = () => {
           if (!over) done({ times, script });
           over = true;
         };
         const frame = (now) => {
           if (over) return;
           if (last) times.push(now - last);
           last = now;
           if (step > 0 && pane.scrollTop + pane.clientHeight + step >= pane.scrollHeight - 30000) step = -72;
           if (step < 0 && pane.scrollTop + step <= 0) step = 72;
           pane.scrollTop += step;
           pane.getBoundingClientRect();
           script.push(performance.now() - now);
           if (times.length < 600) requestAnimationFrame(frame);
           else finish();
         };
         requestAnimationFrame(frame);
         setTimeout(finish, 20000);
       });`,
    );
  const frames = await scrolling(pane);
  // The same scroll over a plain box of text lines, no table and no screen script: what the window
  // itself takes to draw a scrolled box of that size on this machine.
  await window.execute(
    `const box = document.createElement("div");
     box.id = "plain-lines";
     const records = ${pane}.getBoundingClientRect();
     box.style.cssText = "position: fixed; overflow: auto; z-index: 99; background: #111; color: #ccc; font: 13px monospace; left: " + records.left + "px; top: " + records.top + "px; width: " + records.width + "px; height: " + records.height + "px";
     box.innerHTML = Array.from({ length: 3000 }, (_, i) => "<div style='height: 21px; white-space: nowrap'>line " + i + " a log message of a few words, key=value pairs after it</div>").join("");
     document.body.append(box);`,
  );
  const plain = await scrolling(`document.getElementById("plain-lines")`);
  await window.execute(`document.getElementById("plain-lines").remove()`);
  console.log(`logs screen, ${loaded.toLocaleString("en-US")} records loaded (the demo streams' last hour and 10,000 inserted)`);
  const fps = 1000 / median(frames.times);
  line("scrolling: script per frame (median)", `${median(frames.script).toFixed(1)} ms`, "well under 16.7 ms");
  line("scrolling: script per frame (95th percentile)", `${percentile(frames.script, 0.95).toFixed(1)} ms`, "under 16.7 ms");
  line("scrolling: median frame", `${median(frames.times).toFixed(1)} ms`, "16.7 ms (60 frames a second)");
  line("scrolling: 95th percentile frame", `${percentile(frames.times, 0.95).toFixed(1)} ms`, "16.7 ms");
  line("scrolling: frames a second (median)", `${fps.toFixed(0)}`, "60");
  line("scrolling: frames drawn in the run", `${frames.times.length} in ${(frames.times.reduce((a, b) => a + b, 0) / 1000).toFixed(1)} s`, "600 in 10 s");
  line("plain box of text lines, same scroll: median frame", `${median(plain.times).toFixed(1)} ms`, "(the window's own drawing)");

  // A live tick that merges 1,000 new records into the 10,000: the tail resumes at the top.
  await window.execute(`${pane}.scrollTop = 0`);
  await waitUntil("the tail live at the top", async () => (await state()).state === "live", 120_000);
  const merges = [];
  const news = [];
  for (let round = 0; round < 5; round++) {
    await window.execute(`${pane}.scrollTop = 200`);
    await waitUntil("held", async () => (await state()).state === "held", 60_000);
    const tag = `merge-${round}`;
    await insertRecords(local, 1000, tag, 60 + round);
    const measured = window.execute(
      `const tag = arguments[0];
       return new Promise((answer) => {
         const pane = ${pane};
         let again;
         let late;
         const done = (value) => { watch.disconnect(); clearInterval(again); clearTimeout(late); answer(value); };
         const watch = new PerformanceObserver((list) => {
           const top = document.querySelector("section[aria-label='records'] tbody tr[data-index='0'] td:nth-child(5)")?.textContent ?? "";
           const status = document.querySelector("footer [role='status']").textContent;
           const news = Number(/(\\d+) new records/.exec(status)?.[1] ?? 0);
           for (const entry of list.getEntries()) if (top.startsWith(tag)) done({ ms: entry.duration, news });
         });
         watch.observe({ entryTypes: ["measure"] });
         pane.scrollTop = 0;
         again = setInterval(() => { if (pane.scrollTop !== 0) pane.scrollTop = 0; }, 500);
         late = setTimeout(() => done(null), 180000);
       });`,
      tag,
    );
    const took = await measured;
    if (took?.ms !== undefined) {
      merges.push(took.ms);
      news.push(took.news);
    } else console.log(`  (round ${round}: no measure seen with ${tag} on top: ${JSON.stringify(await state())})`);
  }
  console.log(`  (new records in the measured ticks: ${news.join(", ")})`);
  line("live tick of 1,000 new records: script (median of 5)", `${median(merges).toFixed(1)} ms`, "16 ms (one frame)");
  line("live tick of 1,000 new records: slowest of 5", `${Math.max(...merges).toFixed(1)} ms`, "16 ms");

  // 300 live ticks at 0.5 s, each bringing records of its own, with the page's memory before, after the
  // first 100 and then every 50: the heap of a page that allocates each tick grows until its collector
  // settles, so flat means no growth once settled.
  await window.execute(`${pane}.scrollTop = 0`);
  const nodes = () => window.execute(`return document.getElementsByTagName("*").length`);
  const sample = async () => ({ nodes: await nodes(), rss: webProcessKiB(stage.home), loaded: (await state()).loaded });
  const before = await sample();
  let ticks = 0;
  await window.execute(
    `window.__logsTicks = 0;
     new PerformanceObserver((list) => { window.__logsTicks += list.getEntries().length; }).observe({ entryTypes: ["measure"] });`,
  );
  const feeding = (async () => {
    for (let round = 0; ticks < 300; round++) {
      await insertRecords(local, 20, `tick-${round}`);
      await new Promise((next) => setTimeout(next, 500));
    }
  })();
  const samples = [];
  for (let mark = 100; mark <= 300; mark += 50) {
    await waitUntil(`${mark} live ticks`, async () => (ticks = await window.execute("return window.__logsTicks")) >= mark, 900_000, 500);
    samples.push(await sample());
  }
  await feeding;
  const mib = (kib) => (kib / 1024).toFixed(0);
  const [first, ...rest] = samples;
  const last = samples.at(-1);
  line("100 live ticks: DOM nodes before -> after", `${before.nodes} -> ${first.nodes}`, "flat");
  line("100 live ticks: web process resident size", `${mib(before.rss)} -> ${mib(first.rss)} MiB`, "flat");
  line("100 live ticks: records loaded", `${before.loaded} -> ${first.loaded}`, "at most 10,000");
  line("ticks 100 -> 300: DOM nodes", `${first.nodes} -> ${last.nodes}`, "flat");
  line("ticks 100 -> 300: resident size", `${mib(first.rss)} -> ${mib(last.rss)} MiB`, "flat");
  console.log(`  (resident size at ticks 0, 100, 150, 200, 250, 300: ${[before, first, ...rest].map((at) => mib(at.rss)).join(", ")} MiB)`);
} finally {
  await window?.close();
  await stage?.stop();
  await local.stop();
}
