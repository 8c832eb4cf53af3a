// The query console in the real window on the local demo server: (a) from a capped answer of 1,000 rows
// reaching the page to the frame that draws its rows, and (b) a keystroke in a 5,000-line script, from the
// key press to the frame that shows it. Each prints the time to the drawn frame, and the page's busy part
// of it (the wait for the frame left out), as medians beside the 16 ms of one frame.
import { programs, session, waitUntil } from "../tests/e2e/lib/harness.mjs";
import { startDemoStage, startLocal } from "../tests/e2e/lib/local.mjs";

const aimMs = 16;
const rounds = 9;
const keystrokes = 40;
const capped = "SELECT number, toString(number) AS text, number * 3.5 AS figure, toDateTime(number) AS at FROM numbers(1500)";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
};
const line = (label, { drawn, busy }) =>
  console.log(`  ${label.padEnd(44)} ${median(drawn).toFixed(2).padStart(7)} ms to the frame, ${median(busy).toFixed(2).padStart(7)} ms busy (aim ${aimMs} ms)`);

// A click that waits for its element to take it.
const clickWhen = (window, css) => waitUntil(`a click on ${css}`, () => window.click(css).then(() => true), 60_000);

async function openConsole(window, script) {
  await clickWhen(window, "label:has(input[value='browse'])");
  await window.execute(`localStorage.setItem("tallowmere.console", JSON.stringify({ text: arguments[0] }))`, script);
  await clickWhen(window, "label:has(input[value='query'])");
  await window.waitFor("the editor", `return !!document.querySelector(".cm-content") && !document.querySelector("section[aria-label='query'] button.run").disabled`, 300_000);
  // The editor's first line: the centre of a long script's content lies outside the window.
  await window.click(".cm-content .cm-line");
}

// Watches for `ready` after a mutation of `target`, then takes the frame that draws it: the time from
// `since()` to that frame's layout, and the busy part (up to the mutation, plus the frame's own work).
const watchFrame = `
  window.benchFrame = (target, ready, since) => new Promise((done) => {
    const seen = new MutationObserver(() => {
      if (!ready()) return;
      seen.disconnect();
      const changed = performance.now();
      requestAnimationFrame((frameStart) => {
        target.getBoundingClientRect();
        document.body.offsetHeight;
        const now = performance.now();
        const begun = since();
        done({ drawn: now - begun, busy: changed - begun + (now - Math.max(frameStart, changed)) });
      });
    });
    seen.observe(target, { childList: true, subtree: true, characterData: true });
  });`;

async function cappedAnswer(window) {
  const drawn = [];
  const busy = [];
  for (let round = 0; round < rounds; round++) {
    // A one-row answer first, so that every round draws the 1,000 rows anew.
    await window.execute(`localStorage.setItem("tallowmere.console", "{}")`);
    await openConsole(window, `SELECT 1;\n${capped};`);
    await window.keys(["Control", "Home"], ["Control", "Enter"]);
    await window.waitFor("one row", `return document.querySelector("[aria-label='run state']").textContent === "done"`);
    // The watch is set before the run starts, and its outcome read once the run is under way.
    await window.execute(
      `${watchFrame}
       const table = document.querySelector("section[aria-label='result'] table");
       const head = document.querySelector("[aria-label='result rows']");
       performance.clearMarks("console answer");
       window.benchAnswer = window.benchFrame(table, () => head.textContent.startsWith("1,000") && table.querySelectorAll("tr[data-index]").length > 10, () => performance.getEntriesByName("console answer").at(-1).startTime);`,
    );
    await window.keys(["Control", "End"], ["Control", "Enter"]);
    const taken = await window.execute(`return window.benchAnswer`);
    drawn.push(taken.drawn);
    busy.push(taken.busy);
  }
  const shown = await window.execute(
    `return document.querySelector("[aria-label='result rows']").textContent.trim() + ", " + document.querySelectorAll("section[aria-label='result'] tr[data-index]").length + " drawn"`,
  );
  return { drawn, busy, shown };
}

async function typing(window, lines) {
  const script = Array.from({ length: lines }, (_, at) => `SELECT number, toString(number) AS text FROM numbers(10) WHERE number > ${at};`).join("\n");
  await openConsole(window, script);
  await window.keys(["Control", "End"], "Enter");
  // The editor parses a long script in the background at first; typing is timed once that has settled.
  await new Promise((settled) => setTimeout(settled, 5000));
  await window.execute(`
    window.benchTyping?.abort();
    window.benchKeys = [];
    document.addEventListener("keydown", () => {
      const pressed = performance.now();
      const content = document.querySelector(".cm-content");
      window.benchKeys.push(null);
      const at = window.benchKeys.length - 1;
      const seen = new MutationObserver(() => {
        seen.disconnect();
        const changed = performance.now();
        requestAnimationFrame((frameStart) => {
          content.getBoundingClientRect();
          const now = performance.now();
          window.benchKeys[at] = { drawn: now - pressed, busy: changed - pressed + (now - Math.max(frameStart, changed)) };
        });
      });
      seen.observe(content, { childList: true, subtree: true, characterData: true });
    }, { capture: true, signal: (window.benchTyping = new AbortController()).signal });`);
  const text = "SELECT count() FROM demo.events WHERE user_id = 42";
  for (const char of text.slice(0, keystrokes)) {
    await window.keys(char);
    await window.execute(`return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))`);
  }
  const taken = (await window.execute(`return window.benchKeys`)).filter(Boolean);
  return { drawn: taken.map((one) => one.drawn), busy: taken.map((one) => one.busy), count: taken.length };
}

const local = await startLocal("bench-console");
let stage;
let window;
try {
  stage = await startDemoStage("bench-console", local);
  window = await session.open(stage, programs.real);
  await window.waitFor("the demo server in the tree", `return !!document.querySelector("tr[data-key='local']")`, 300_000);
  const answer = await cappedAnswer(window);
  console.log(`console: (a) a capped answer (${answer.shown}), median of ${rounds}`);
  line("answer reaching the page -> rows drawn", answer);
  const keys = await typing(window, 5000);
  console.log(`console: (b) typing in a 5,000-line script, median of ${keys.count} keystrokes`);
  line("key press -> the frame showing it", keys);
  // The same keystrokes in a one-line script: what a keystroke costs this machine at all.
  const short = await typing(window, 1);
  line("the same in a one-line script", short);
} finally {
  await window?.screenshot("bench-console-end").catch(() => {});
  await window?.close();
  await stage?.stop();
  await local.stop();
}
