// The table browser in the real window on the demo data of a local server: how long the page takes to draw
// what the backend answers. Each figure runs from the moment an answer reaches the page (the end of the
// page's own "… answer" measure, whose length is the bridge's time for that call) to the rows or panes
// being in the document and laid out, and to the start of the next frame. Prints medians beside the aims.
import { programs, session, waitUntil } from "../tests/e2e/lib/harness.mjs";
import { startDemoStage, startLocal } from "../tests/e2e/lib/local.mjs";

const rounds = 7;
// `bench_browser panes` measures only the facets and charts panes and the facet cards.
const panesOnly = process.argv[2] === "panes";
const frameMs = 1000 / 60;
const facets = ["event_type", "status", "is_mobile", "referrer", "user_id", "date"].map((name) => `events.${name}`);
const charts = [
  { id: "00000000-0000-4000-8000-000000000001", x: "events.ts", measures: [{ fn: "count", ref: "" }], split: "", kind: "auto" },
  { id: "00000000-0000-4000-8000-000000000002", x: "events.event_type", measures: [{ fn: "count", ref: "" }], split: "", kind: "auto" },
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[sorted.length >> 1] : NaN;
};
const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
const verdict = (value, aim) => (value <= aim ? "meets" : "misses");

// In the page: watches `element` for changes; each change is noted with the time it was seen, the time
// layout of the changed document was done, and the time the next frame began.
const watcher = `
  window.__watch = (element) => {
    const seen = [];
    const observer = new MutationObserver(() => {
      const at = performance.now();
      element.getBoundingClientRect();
      const entry = { at, laid: performance.now(), frame: NaN };
      seen.push(entry);
      requestAnimationFrame(() => (entry.frame = performance.now()));
    });
    observer.observe(element, { childList: true, subtree: true, characterData: true, attributes: true });
    return { seen, stop: () => observer.disconnect() };
  };
  // The latest measure called name, or undefined.
  window.__answer = (name) => performance.getEntriesByName(name, "measure").at(-1);
  // The first change seen after an answer, as times from the answer's arrival.
  window.__after = (seen, answer) => {
    const end = answer.startTime + answer.duration;
    const change = seen.find((entry) => entry.at >= end);
    return change ? { bridge: answer.duration, script: change.at - end, laid: change.laid - end, frame: change.frame - end } : null;
  };
  // What the window takes for the least of changes: one text changed, laid out, and the next frame;
  // on a busy machine this floor is far above what a desktop gives.
  window.__floor = async (rounds) => {
    const probe = document.createElement("span");
    document.body.append(probe);
    const laid = [];
    const framed = [];
    for (let round = 0; round < rounds; round++) {
      await __frames();
      const begun = performance.now();
      probe.textContent = String(round);
      document.body.getBoundingClientRect();
      laid.push(performance.now() - begun);
      await new Promise((next) => requestAnimationFrame(next));
      framed.push(performance.now() - begun);
    }
    probe.remove();
    return { laid, framed };
  };
  window.__frames = () => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next)));
  // When each animation frame callback began: the page's own drawing a frame at a time starts there.
  window.__callbacks = [];
  if (!window.__framed) {
    window.__framed = window.requestAnimationFrame;
    window.requestAnimationFrame = (step) => window.__framed.call(window, (time) => {
      __callbacks.push({ at: performance.now(), frame: time });
      if (__callbacks.length > 5000) __callbacks.splice(0, 2500);
      step(time);
    });
  }
  // Each change seen after an answer, as the script of the task that made it (from the answer's arrival,
  // or from the start of the frame callback that drew it) and the layout of what it changed.
  window.__steps = (seen, answer) => {
    const end = answer.startTime + answer.duration;
    return seen.filter((entry) => entry.at >= end).map((entry) => {
      const begun = Math.max(end, ...__callbacks.filter((one) => one.at <= entry.at).map((one) => one.at));
      return { at: entry.at - end, script: entry.at - begun, laid: entry.laid - entry.at, fromAnswer: begun === end };
    });
  };
  // The script of each frame after the first of \`answers\` arrived: every change made by a frame callback
  // (not by an answer's arrival), summed over the callbacks of one frame.
  window.__frameScripts = (seen, answers) => {
    const ends = answers.map((answer) => answer.startTime + answer.duration);
    const totals = new Map();
    for (const entry of seen.filter((one) => one.at >= Math.min(...ends))) {
      const callback = __callbacks.filter((one) => one.at <= entry.at).at(-1);
      if (!callback || ends.some((end) => end > callback.at && end <= entry.at)) continue;
      totals.set(callback.frame, (totals.get(callback.frame) ?? 0) + entry.at - callback.at);
    }
    return [...totals.values()];
  };
  true;`;

// Opens demo.events from the tree with six facet cards and two charts, and waits for its first rows.
async function openEvents(window) {
  await window.waitFor("the demo database in the tree", `return !!document.querySelector("tr[data-key='local/demo']")`, 120_000);
  await window.execute(
    `localStorage.setItem("tallowmere.view.local.demo.events", JSON.stringify({ facets: arguments[0], charts: arguments[1] }));
     localStorage.removeItem("tallowmere.session.local.demo.events");`,
    facets,
    charts,
  );
  const open = await window.execute(`return document.querySelector("tr[data-key='local/demo']").getAttribute("aria-expanded") === "true"`);
  if (!open) await window.click("tr[data-key='local/demo'] td");
  await window.waitFor("demo.events in the tree", `return !!document.querySelector("tr[data-key='local/demo/events']")`);
  await window.click("tr[data-key='local/demo/events'] td");
  await waitUntil("the first rows", () => window.execute(`return !!__answer("rows answer") && document.querySelectorAll("section[aria-label='rows'] tbody tr[data-row]").length > 0`), 180_000);
}

// Sorting by the time column one way and the other: each load answers 200 new rows.
async function firstRows(window) {
  return window.execute(
    `const rounds = arguments[0];
     return (async () => {
       const panel = document.querySelector("section[aria-label='rows']");
       const body = panel.querySelector("tbody");
       const results = [];
       for (let round = 0; round < rounds; round++) {
         await __frames();
         const before = __answer("rows answer")?.startTime ?? -1;
         const watch = __watch(body);
         const header = [...panel.querySelectorAll("thead tr.labels th")].find((th) => th.textContent.trim().startsWith("ts"));
         header.querySelector("button").click();
         while (!(__answer("rows answer")?.startTime > before) || document.querySelector("footer [aria-label='running']")) {
           await new Promise((next) => setTimeout(next, 20));
         }
         await __frames();
         watch.stop();
         const result = __after(watch.seen, __answer("rows answer"));
         if (result) results.push({ ...result, rows: body.querySelectorAll("tr[data-row]").length });
       }
       return results;
     })();`,
    rounds,
  );
}

// Scrolls the rows pane to its end until `target` rows are loaded; notes each append of 200 rows.
async function appendUntil(window, target) {
  return window.execute(
    `const target = arguments[0];
     return (async () => {
       const panel = document.querySelector("section[aria-label='rows']");
       const pane = panel.querySelector(".rows-pane");
       const body = panel.querySelector("tbody");
       const loaded = () => Number(/([\\d,]+) of/.exec(panel.querySelector("header").textContent)?.[1].replace(/,/g, "") ?? 0);
       const appends = [];
       while (loaded() < target) {
         const had = loaded();
         const before = __answer("more rows answer")?.startTime ?? -1;
         const watch = __watch(body);
         pane.scrollTop = pane.scrollHeight;
         const begun = performance.now();
         while (loaded() === had && performance.now() - begun < 60000) await new Promise((next) => setTimeout(next, 10));
         await __frames();
         watch.stop();
         const answer = __answer("more rows answer");
         const result = answer && answer.startTime > before ? __after(watch.seen, answer) : null;
         if (result) appends.push({ ...result, had });
         await __frames();
       }
       return appends;
     })();`,
    target,
  );
}

// Scrolls the loaded rows from the top, a fixed distance per frame, and notes every frame's length.
async function scrollFrames(window, perFrame, frames) {
  return window.execute(
    `const [perFrame, frames] = arguments;
     return (async () => {
       const pane = document.querySelector("section[aria-label='rows'] .rows-pane");
       pane.scrollTop = 0;
       await __frames();
       const lengths = [];
       let last = performance.now();
       // Stops early when frames are so slow that the whole run would take over 30 s.
       const begun = performance.now();
       for (let frame = 0; frame < frames && performance.now() - begun < 30000; frame++) {
         await new Promise((next) => requestAnimationFrame(next));
         const now = performance.now();
         lengths.push(now - last);
         last = now;
         pane.scrollTop += perFrame;
       }
       const row = pane.querySelector("tbody tr[data-row]");
       return { lengths, top: pane.scrollTop, height: pane.scrollHeight, drawn: pane.querySelectorAll("tbody tr[data-row]").length, rowPx: row ? row.getBoundingClientRect().height : 0 };
     })();`,
    perFrame,
    frames,
  );
}

// A column filter set and cleared again: every facet card and chart asks anew; each answer's drawing is
// noted in the pane that shows it.
async function paneRedraws(window) {
  return window.execute(
    `const [rounds, refs, ids] = arguments;
     return (async () => {
       const results = [];
       const input = document.querySelector("input[aria-label='filter amount']");
       for (let round = 0; round < rounds; round++) {
         await __frames();
         const names = [...refs.map((ref) => "facet answer " + ref), ...ids.map((id) => "chart answer " + id)];
         const before = Object.fromEntries(names.map((name) => [name, __answer(name)?.startTime ?? -1]));
         const facets = __watch(document.querySelector("section[aria-label='facets']"));
         const charts = __watch(document.querySelector("section[aria-label='charts']"));
         // Everything else (the rows, their head, the status line) is laid out as it changes, after the
         // panes, so that its layout is not counted to a pane's next answer.
         const rest = __watch(document.body);
         input.value = round % 2 ? "" : ">= 10";
         input.dispatchEvent(new Event("change", { bubbles: true }));
         const begun = performance.now();
         while (names.some((name) => !(__answer(name)?.startTime > before[name])) && performance.now() - begun < 60000) {
           await new Promise((next) => setTimeout(next, 20));
         }
         await new Promise((next) => setTimeout(next, 300));
         await __frames();
         rest.stop();
         facets.stop();
         charts.stop();
         for (const name of names) {
           const watch = name.startsWith("facet") ? facets : charts;
           const result = __after(watch.seen, __answer(name));
           if (result) results.push({ name, ...result });
         }
         const frames = __frameScripts(facets.seen, names.filter((name) => name.startsWith("facet")).map(__answer));
         results.push({ name: "facet frames", frames });
       }
       return results;
     })();`,
    rounds,
    facets,
    charts.map((chart) => chart.id),
  );
}

// Every value of one card changed and nothing else: its search text switches between two texts that no
// value holds both of, so only that card asks and its answer replaces every row it draws. Notes, for each
// answer, the script and layout of the change made with the answer and of each frame after it until the
// card's rows are all drawn.
async function cardRedraws(window, ref, texts) {
  return window.execute(
    `const [rounds, ref, texts] = arguments;
     return (async () => {
       const name = "facet answer " + ref;
       const label = ref.split(".").at(-1);
       const card = document.querySelector("section[data-facet-card][aria-label='facet " + label + "']");
       const box = card.querySelector("input[type=search]");
       const busy = () => !!card.querySelector("table[aria-busy]");
       const results = [];
       for (let round = 0; round <= rounds; round++) {
         await __frames();
         const before = __answer(name)?.startTime ?? -1;
         const watch = __watch(card);
         box.value = texts[round % texts.length];
         box.dispatchEvent(new Event("input", { bubbles: true }));
         const begun = performance.now();
         while ((!(__answer(name)?.startTime > before) || busy()) && performance.now() - begun < 60000) {
           await new Promise((next) => setTimeout(next, 10));
         }
         await __frames();
         watch.stop();
         const steps = __steps(watch.seen, __answer(name));
         // The first round only brings the card to the first text.
         if (round > 0 && steps.length > 0) results.push({ steps, rows: card.querySelectorAll("tr[data-facet]:not([hidden])").length });
       }
       box.value = "";
       box.dispatchEvent(new Event("input", { bubbles: true }));
       return results;
     })();`,
    rounds,
    ref,
    texts,
  );
}

const local = await startLocal("bench-browser");
let stage;
let window;
try {
  stage = await startDemoStage("bench-browser", local);
  window = await session.open(stage, programs.real);
  await window.execute(watcher);
  await openEvents(window);
  await window.execute(watcher);

  const floor = await window.execute(`return __floor(20)`);
  console.log(`browser: floor of this machine: one text changed and laid out ${ms(median(floor.laid))}, to the next frame ${ms(median(floor.framed))}`);
  if (!panesOnly) await rowsFigures(window);
  await panesFigures(window);
} finally {
  await window?.close();
  await stage?.stop();
  await local.stop();
}

async function rowsFigures(window) {
  const first = await firstRows(window);
  const bridge = median(first.map((one) => one.bridge));
  const laid = median(first.map((one) => one.laid));
  const framed = median(first.map((one) => one.frame));
  console.log(`browser: demo.events, 200 rows per load (${first[0]?.rows ?? 0} drawn), medians of ${first.length}`);
  console.log(`  first rows: answer to rows in the document  ${ms(median(first.map((one) => one.script)))}`);
  console.log(`  first rows: bridge (call to answer)        ${ms(bridge)}`);
  console.log(`  first rows: answer to drawn and laid out   ${ms(laid)}   aim <= 50 ms over the bridge: ${verdict(laid, 50)}`);
  console.log(`  first rows: answer to the next frame       ${ms(framed)}   aim <= 50 ms over the bridge: ${verdict(framed, 50)}`);

  const appends = await appendUntil(window, 10_000);
  const near = (size) => appends.filter((one) => one.had >= size && one.had < size + 1000);
  for (const size of [5000, 9000]) {
    const some = near(size);
    const script = median(some.map((one) => one.laid));
    console.log(`  append 200 to ${size}-${size + 800} rows: answer to laid out ${ms(script)}   aim <= one frame (${frameMs.toFixed(1)} ms): ${verdict(script, frameMs)}  (bridge ${median(some.map((one) => one.bridge)).toFixed(1)} ms, n=${some.length})`);
  }

  const scrolled = await scrollFrames(window, 120, 300);
  const lengths = scrolled.lengths.slice(1);
  const sorted = [...lengths].sort((a, b) => a - b);
  const long = lengths.filter((length) => length > frameMs * 1.5).length;
  const fps = 1000 / (lengths.reduce((sum, length) => sum + length, 0) / lengths.length);
  console.log(`  scrolling 10,000 loaded rows (${scrolled.drawn} drawn, ${scrolled.rowPx.toFixed(1)} px each), 120 px a frame over ${lengths.length} frames: ${fps.toFixed(1)} fps, frame median ${median(lengths).toFixed(1)} ms, p95 ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms, ${long} frames over 25 ms   aim 60 fps: ${fps >= 58 ? "meets" : "misses"}`);

}

async function panesFigures(window) {
  const panes = await paneRedraws(window);
  for (const kind of ["facet", "chart"]) {
    const some = panes.filter((one) => one.name.startsWith(`${kind} answer`));
    const drawn = median(some.map((one) => one.laid));
    console.log(`  ${kind} answers (${some.length}): answer to redrawn ${ms(median(some.map((one) => one.script)))}, and laid out ${ms(drawn)}, to the next frame ${ms(median(some.map((one) => one.frame)))}   aim <= one frame: ${verdict(drawn, frameMs)}  (bridge ${median(some.map((one) => one.bridge)).toFixed(1)} ms)`);
  }
  const byCard = facets.map((ref) => {
    const some = panes.filter((one) => one.name === `facet answer ${ref}`);
    return `${ref.split(".").at(-1)} ${median(some.map((one) => one.script)).toFixed(1)}/${median(some.map((one) => one.laid)).toFixed(1)}`;
  });
  console.log(`  facet answers by card, answer to redrawn / laid out (ms): ${byCard.join(", ")}`);
  const rounds = panes.filter((one) => one.name === "facet frames");
  const longest = median(rounds.map((one) => Math.max(0, ...one.frames)));
  console.log(`  facet cards' frames after their answers (${median(rounds.map((one) => one.frames.length))} a round): longest script of a frame, all cards ${ms(longest)}   aim <= one frame: ${verdict(longest, frameMs)}`);

  for (const [ref, texts] of [["events.user_id", ["11", "22"]], ["events.date", ["-01-", "-02-"]]]) {
    const redraws = await cardRedraws(window, ref, texts);
    const answered = redraws.map((one) => one.steps.find((step) => step.fromAnswer) ?? { script: NaN, laid: NaN });
    const later = redraws.map((one) => one.steps.filter((step) => !step.fromAnswer));
    const most = (steps, key) => Math.max(0, ...steps.map((step) => step[key]));
    const script = median(later.map((steps) => most(steps, "script")));
    const laid = median(later.map((steps) => most(steps, "laid")));
    console.log(`  ${ref} card, every value changed (${median(redraws.map((one) => one.rows))} rows, medians of ${redraws.length}): with the answer script ${ms(median(answered.map((one) => one.script)))}, layout ${ms(median(answered.map((one) => one.laid)))}; frames after it (${median(later.map((steps) => steps.length))}): longest script ${ms(script)}, longest layout ${ms(laid)}   aim <= one frame of script: ${verdict(Math.max(script, median(answered.map((one) => one.script))), frameMs)}`);
  }
}
