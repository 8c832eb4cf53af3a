// A Typesense collection in the table browser of the real window, served by the test tree's stand-in.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { outputDir, programs, session, startStage, waitUntil } from "./lib/harness.mjs";

const standinBinary = process.env.TYPESENSE_STANDIN_BINARY;
const key = "e2e-standin-key";

let standin;
let stage;

// Starts the stand-in with its demo collections; it prints its address first.
async function startStandin() {
  if (!standinBinary || !fs.existsSync(standinBinary)) throw new Error(`no stand-in at ${standinBinary}`);
  const child = spawn(standinBinary, ["--key", key, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  process.once("exit", () => child.kill("SIGKILL"));
  let told = "";
  const url = await new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => {
      told += chunk;
      if (told.includes("\n")) resolve(told.trim());
    });
    child.once("exit", (code) => reject(new Error(`the stand-in ended (${code})`)));
  });
  return { url, stop: () => child.kill("SIGTERM") };
}

before(async () => {
  standin = await startStandin();
  fs.mkdirSync(outputDir, { recursive: true });
  const home = fs.mkdtempSync(path.join(outputDir, "typesense-home-"));
  fs.mkdirSync(path.join(home, ".config"), { recursive: true });
  fs.writeFileSync(
    path.join(home, ".config", "tallowmere.toml"),
    `[servers]\n  [servers.search]\n    driver = "typesense"\n    url = "${standin.url}"\n    password = "$TS_E2E_KEY"\n`,
  );
  stage = await startStage("typesense", { home, extraEnv: { TS_E2E_KEY: key } });
});
after(async () => {
  await stage?.stop();
  standin?.stop();
});

const readGrid = `
  const panel = document.querySelector("section[aria-label='rows']");
  if (!panel) return null;
  const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
  const headers = [...panel.querySelectorAll("thead tr.labels th")].map((th) => text(th));
  const rows = [...panel.querySelectorAll("tbody tr[data-row]")].map((row) => [...row.cells].map((cell) => cell.textContent));
  return {
    head: text(panel.querySelector("header")),
    count: text(panel.querySelector("[aria-label='row count']")),
    headers,
    rows,
    alert: text(document.querySelector("footer [role='alert']")),
  };`;

test("the books collection opens from the tree with its documents and its count", async () => {
  const window = await session.open(stage, programs.real);
  try {
    await window.waitFor("the search server in the tree", `return !!document.querySelector("tr[data-key='search']")`);
    // The selected server opens by itself once its collections are listed; a click opens it otherwise.
    const shown = `return !!document.querySelector("tr[data-key='search//books']")`;
    const listed = await waitUntil("books listed", () => window.execute(shown), 20_000).catch(() => false);
    if (!listed) await window.click("tr[data-key='search'] td");
    await window.waitFor("books in the tree", shown);
    await window.click("tr[data-key='search//books'] td");
    let last;
    const seen = await waitUntil("the documents of books", async () => {
      last = await window.execute(readGrid);
      return last && last.rows.length === 6 && last.count.includes("6") ? last : false;
    }).catch((failure) => {
      throw new Error(`${failure.message}; the grid: ${JSON.stringify(last)}`);
    });
    // A Typesense server keeps no saved views, so their alert is the only one.
    assert.match(seen.alert, /^$|^reading the saved views failed: /);
    for (const field of ["id", "title", "authors", "year", "price", "in_stock", "isbn", "publisher"]) {
      assert.ok(seen.headers.includes(field), `${field} in ${seen.headers}`);
    }
    const titles = seen.rows.map((row) => row[seen.headers.indexOf("title")]).sort();
    assert.deepEqual(titles, [
      "Deep Water",
      "Harbour Lights",
      "Lanterns",
      "Northern Ledger",
      "Salt, Wind && Rain || (Storms)",
      "The Quiet Harbour",
    ]);
    const isbns = seen.rows.map((row) => row[seen.headers.indexOf("isbn")]);
    assert.ok(isbns.includes("9007199254740993"), `${isbns}`);
  } finally {
    await window.screenshot("typesense-books").catch((failure) => console.log(`no screenshot: ${failure.message}`));
    await window.close();
  }
});
