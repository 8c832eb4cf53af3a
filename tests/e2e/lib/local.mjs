// The embedded local ClickHouse server with the demo data, for tests in the real window: started on a
// free port with a data folder of its own, and named in the configuration of a fresh home folder.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { outputDir, startStage } from "./harness.mjs";

const localBinary = process.env.TALLOWMERE_LOCAL_BINARY;

function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill("SIGKILL"), 10_000);
    child.once("exit", () => {
      clearTimeout(force);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

// Starts tallowmere-local --demo and waits for its address (the first start loads the demo data).
export async function startLocal(name) {
  if (!localBinary || !fs.existsSync(localBinary)) throw new Error(`no local server at ${localBinary}`);
  fs.mkdirSync(outputDir, { recursive: true });
  const data = fs.mkdtempSync(path.join(outputDir, `${name}-local-`));
  const child = spawn(localBinary, ["--data", data, "--port", "0", "--demo", "--parent", String(process.pid)], { stdio: ["ignore", "pipe", "pipe"] });
  process.once("exit", () => child.kill("SIGKILL"));
  let told = "";
  child.stderr.on("data", (chunk) => (told += chunk));
  const url = await new Promise((resolve, reject) => {
    const limit = setTimeout(() => reject(new Error(`the local server did not start: ${told}`)), 600_000);
    child.stdout.on("data", (chunk) => {
      told += chunk;
      const found = /listening on (http:\/\/\S+)/.exec(told);
      if (found) {
        clearTimeout(limit);
        resolve(found[1]);
      }
    });
    child.once("exit", (code) => reject(new Error(`the local server ended (${code}): ${told}`)));
  });
  const users = Object.fromEntries(
    fs
      .readFileSync(path.join(data, "users"), "utf8")
      .split("\n")
      .filter((line) => line && !line.startsWith("#"))
      .map((line) => line.split("\t").slice(0, 2)),
  );
  // Runs one statement as the server's administrator and answers its output.
  const run = async (statement) => {
    const answer = await fetch(`${url}/?user=default`, { method: "POST", headers: { "X-ClickHouse-Key": users.default }, body: statement });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`${statement}: ${text}`);
    return text;
  };
  return {
    url,
    data,
    users,
    run,
    stop: async () => {
      await stop(child);
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

// The configuration that names the local server (and keeps the saved views there), as scripts/run writes it.
export function localConfig(url) {
  return `[views]
  server = "local"
  password = "$TALLOWMERE_LOCAL_VIEWS_PASSWORD"

[servers]
  [servers.local]
    driver = "clickhouse"
    url = "${url}"
    user = "default"
    password = "$TALLOWMERE_LOCAL_PASSWORD"
`;
}

// The environment that ships the program's own log records to logs.tallowmere of the local server, as
// scripts/run sets it.
export function shippingEnv(local) {
  return { TALLOWMERE_LOGS_URL: local.url, TALLOWMERE_LOGS_WO_PASSWORD: local.users.logs_tallowmere_wo };
}

// A stage whose home names the running local server; `config` replaces the configuration text and `env`
// adds to the program's environment.
export async function startDemoStage(name, local, { config, env = {} } = {}) {
  const home = fs.mkdtempSync(path.join(outputDir, `${name}-home-`));
  fs.mkdirSync(path.join(home, ".config"), { recursive: true });
  fs.writeFileSync(path.join(home, ".config", "tallowmere.toml"), config ?? localConfig(local.url), { mode: 0o600 });
  return startStage(name, {
    home,
    extraEnv: {
      TALLOWMERE_LOCAL_PASSWORD: local.users.default,
      TALLOWMERE_LOCAL_VIEWS_PASSWORD: local.users.tallowmere_app,
      ...env,
    },
  });
}
