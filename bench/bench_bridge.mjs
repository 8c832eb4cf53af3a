// The bridge benchmark: a Page of 5,000 rows by 20 columns, written as JSON by the backend, and carried
// from the page's call to its promise resolving with the decoded rows, measured in one run of the real
// window (tallowmere-testhooks under Xvfb). Prints both medians and their ratio.
import { programs, session, startStage } from "../tests/e2e/lib/harness.mjs";

const rows = 5000;
const columns = 20;
const rounds = 15;

const stage = await startStage("bench-bridge");
let window;
try {
  window = await session.open(stage, programs.hooks);
  await window.waitForText("footer[aria-label='status bar'] .product", "tallowmere v0.23.5");
  const page = await window.execute(
    `const [rows, columns, rounds] = arguments;
     return (async () => {
     const times = [];
     let decoded;
     for (let round = 0; round <= rounds; round++) {
       const begun = performance.now();
       decoded = await window.tallowmere.app.TestPage(rows, columns);
       if (round > 0) times.push(performance.now() - begun);  // the first call warms up
     }
     times.sort((a, b) => a - b);
     // What decoding alone costs the page: parsing the same JSON text, with no bridge in between.
     const text = JSON.stringify(decoded);
     const parses = [];
     for (let round = 0; round < rounds; round++) {
       const begun = performance.now();
       JSON.parse(text);
       parses.push(performance.now() - begun);
     }
     parses.sort((a, b) => a - b);
     return { ms: times[times.length >> 1], parseMs: parses[parses.length >> 1], rows: decoded.rows.length,
              cells: decoded.rows[1].length, bytes: text.length };
     })();`,
    rows,
    columns,
    rounds,
  );
  if (page.rows !== rows || page.cells !== columns) throw new Error(`the page decoded ${page.rows} rows of ${page.cells}`);
  const write = await window.call("TestWritePage", rows, columns, rounds);
  if (write.failed) throw new Error(write.failed);
  const writeMs = write.ok / 1e6;
  console.log(`bridge: Page of ${rows} rows x ${columns} columns, about ${(page.bytes / 1e6).toFixed(1)} MB of JSON`);
  console.log(`  backend writes it as JSON            ${writeMs.toFixed(2)} ms (median of ${rounds})`);
  console.log(`  page call to decoded rows            ${page.ms.toFixed(2)} ms (median of ${rounds})`);
  console.log(`  ratio (page round trip / JSON write) ${(page.ms / writeMs).toFixed(2)}`);
  console.log(`  for scale: the page parsing the same JSON text alone takes ${page.parseMs.toFixed(2)} ms`);
} finally {
  await window?.close();
  await stage.stop();
}
