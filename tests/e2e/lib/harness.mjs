// Runs the real program under Xvfb and drives it through WebKitWebDriver with plain W3C WebDriver
// requests. Every wait is generous and ends in a clear failure, never in a timing assertion.
import { spawn, execFile } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Xvfb, the bus and the driver end with this process, however it ends (a test runner's time-out sends
// SIGTERM); so do the programs a driver started, which share its process group.
const children = new Set();
const groups = new Set();
function own(child) {
  children.add(child);
  child.once("exit", () => children.delete(child));
  return child;
}
function endGroup(leader) {
  try {
    process.kill(-leader, "SIGKILL");
  } catch {
    // the group has ended already
  }
}
process.once("exit", () => {
  for (const child of children) child.kill("SIGKILL");
  for (const leader of groups) endGroup(leader);
});
for (const signal of ["SIGTERM", "SIGINT"]) process.once(signal, () => process.exit(1));

// Where this run keeps its screenshots and the programs' home folders.
export const outputDir = process.env.E2E_OUTPUT ?? path.join(os.tmpdir(), "tallowmere-e2e");
export const programs = {
  real: process.env.TALLOWMERE_BINARY,
  hooks: process.env.TALLOWMERE_TESTHOOKS_BINARY,
};

// Polls `probe` until it answers something truthy; fails with `what` after `limitMs`.
export async function waitUntil(what, probe, limitMs = 60_000, everyMs = 200) {
  const ends = Date.now() + limitMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (failure) {
      last = failure;
    }
    if (Date.now() > ends) throw new Error(`gave up waiting for ${what} (last: ${String(last)})`);
    await sleep(everyMs);
  }
}

function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", () => {
      clearTimeout(force);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

// A display of its own: Xvfb picks a free number and tells it on file descriptor 3.
async function startDisplay() {
  const xvfb = own(spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "2400x1400x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  }));
  let told = "";
  const number = await new Promise((resolve, reject) => {
    const limit = setTimeout(() => reject(new Error("Xvfb did not start")), 30_000);
    xvfb.stdio[3].on("data", (chunk) => {
      told += chunk;
      if (told.includes("\n")) {
        clearTimeout(limit);
        resolve(told.trim());
      }
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended at once (${code})`)));
  });
  return { display: `:${number}`, stop: () => stopProcess(xvfb) };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A session bus of the stage's own. Without one, every program on the display finds a bus through X11
// autolaunching, which leaves daemons behind and lets one program's start wait on another's.
async function startSessionBus() {
  const bus = own(spawn("dbus-daemon", ["--session", "--nofork", "--print-address"], { stdio: ["ignore", "pipe", "pipe"] }));
  let told = "";
  const address = await new Promise((resolve, reject) => {
    const limit = setTimeout(() => reject(new Error(`dbus-daemon did not start: ${told}`)), 30_000);
    bus.stdout.on("data", (chunk) => {
      told += chunk;
      if (told.includes("\n")) {
        clearTimeout(limit);
        resolve(told.trim());
      }
    });
    bus.once("exit", (code) => reject(new Error(`dbus-daemon ended at once (${code})`)));
  });
  return { address, stop: () => stopProcess(bus) };
}

// WebKitWebDriver on a free port, started with the stage's environment.
async function startDriver(env) {
  const port = await freePort();
  const driver = own(spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"], detached: true }));
  groups.add(driver.pid);
  let log = "";
  driver.stdout.on("data", (chunk) => (log += chunk));
  driver.stderr.on("data", (chunk) => (log += chunk));
  const url = `http://127.0.0.1:${port}`;
  await waitUntil("WebKitWebDriver to listen", async () => {
    const answer = await fetch(`${url}/status`);
    return answer.ok && (await answer.json()).value?.ready !== false;
  });
  // A program the driver could not reach outlives it, and would hold the driver's output open.
  const stop = async () => {
    await stopProcess(driver);
    endGroup(driver.pid);
    groups.delete(driver.pid);
    driver.stdout.destroy();
    driver.stderr.destroy();
  };
  return { url, pid: driver.pid, log: () => log, stop };
}

// Xvfb, a session bus, a private home and WebKitWebDriver: what every session of one test file shares.
// `extraEnv` reaches the program (the driver starts it); `home` reuses a prepared home folder.
export async function startStage(name, { extraEnv = {}, home: givenHome } = {}) {
  fs.mkdirSync(outputDir, { recursive: true });
  const home = givenHome ?? fs.mkdtempSync(path.join(outputDir, `${name}-home-`));
  const display = await startDisplay();
  const bus = await startSessionBus();
  const env = {
    ...process.env,
    ...extraEnv,
    DISPLAY: display.display,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    NO_AT_BRIDGE: "1",
  };
  delete env.WAYLAND_DISPLAY;
  let driver = await startDriver(env);
  return {
    env,
    home,
    get url() {
      return driver.url;
    },
    driverLog: () => driver.log(),
    // What the driver said and what its programs are doing, for a start that did not come.
    describe: async () => {
      const { stdout } = await run("ps", ["--ppid", String(driver.pid), "-o", "pid,stat,wchan:32,etime,args"]).catch((failure) => ({ stdout: failure.stdout || "none\n" }));
      return `the driver's programs:\n${stdout}the driver said:\n${driver.log().slice(-4000)}`;
    },
    restartDriver: async () => {
      await driver.stop();
      driver = await startDriver(env);
    },
    stop: async () => {
      await driver.stop();
      await bus.stop();
      await display.stop();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

async function request(method, url, body, limitMs = 300_000) {
  const answer = await fetch(url, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(limitMs),
  });
  const text = await answer.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!answer.ok) {
    const detail = parsed.value ? `${parsed.value.error}: ${parsed.value.message}` : text;
    throw new Error(`${method} ${url} answered ${answer.status}: ${detail}`);
  }
  return parsed.value;
}

// How long the driver may take to start the program and reach it. WebKitWebDriver itself waits without
// end for a program that never lets it in (one that ended at once, or whose inspector could not listen).
const startLimitMs = 120_000;

// One run of the program, started by the driver with --automation and `args` after it.
export class session {
  // A start that does not come within the limit is told, with what the driver and its programs show, and
  // tried once more with a new driver.
  static async open(stage, binary, args = []) {
    if (!binary || !fs.existsSync(binary)) throw new Error(`no program at ${binary}`);
    const asked = {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
      },
    };
    let value;
    try {
      value = await request("POST", `${stage.url}/session`, asked, startLimitMs);
    } catch (failure) {
      if (failure.name !== "TimeoutError") throw failure;
      console.log(`the program did not start within ${startLimitMs / 1000} s; once more with a new driver\n${await stage.describe()}`);
      await stage.restartDriver();
      value = await request("POST", `${stage.url}/session`, asked, startLimitMs);
    }
    const opened = new session(stage, value.sessionId);
    await request("POST", `${opened.base}/timeouts`, { script: 240_000, pageLoad: 120_000, implicit: 0 });
    return opened;
  }

  constructor(stage, id) {
    this.stage = stage;
    this.base = `${stage.url}/session/${id}`;
  }

  // Runs `script` in the page; a promise it returns is waited for.
  execute(script, ...args) {
    return request("POST", `${this.base}/execute/sync`, { script, args });
  }

  // Calls a bound method from the page: {ok: answer} or {failed: rejection text}.
  call(method, ...args) {
    return this.execute(
      `const [method, args] = arguments;
       return window.tallowmere.app[method](...args).then((ok) => ({ ok }), (failed) => ({ failed }));`,
      method,
      args,
    );
  }

  // The WebDriver id of the first element matching `css`.
  async element(css) {
    const found = await request("POST", `${this.base}/element`, { using: "css selector", value: css });
    return Object.values(found)[0];
  }

  // A real click on the element's centre.
  async click(css) {
    const id = await this.element(css);
    await request("POST", `${this.base}/element/${id}/click`, {});
  }

  // Real key presses: `keys` is a list of presses, each a key or [modifiers..., key] ("Control", "Shift",
  // "Alt", "Meta", "Enter", "Escape", "Tab", "Backspace", "ArrowDown", ...); plain text types itself.
  async keys(...presses) {
    const actions = [];
    for (const press of presses) {
      const chord = Array.isArray(press) ? press.map(keyCode) : [...press].length > 1 && press in specialKeys ? [keyCode(press)] : null;
      if (chord) {
        for (const key of chord) actions.push({ type: "keyDown", value: key });
        for (const key of [...chord].reverse()) actions.push({ type: "keyUp", value: key });
      } else {
        for (const char of press) actions.push({ type: "keyDown", value: char }, { type: "keyUp", value: char });
      }
    }
    await request("POST", `${this.base}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    await request("DELETE", `${this.base}/actions`).catch(() => {});
  }

  // A left-button drag from the centre of `css` by (dx, dy) pixels, in steps the page sees as moves,
  // with the modifier keys `held` ("Shift", "Control", ...) down throughout.
  async drag(css, dx, dy, { steps = 8, held = [] } = {}) {
    const id = await this.element(css);
    const origin = { "element-6066-11e4-a52e-4f735466cecf": id };
    const moves = [];
    for (let step = 1; step <= steps; step++) {
      const x = Math.round((dx * step) / steps) - Math.round((dx * (step - 1)) / steps);
      const y = Math.round((dy * step) / steps) - Math.round((dy * (step - 1)) / steps);
      moves.push({ type: "pointerMove", origin: "pointer", x, y, duration: 20 });
    }
    await this.pointer(held, [
      { type: "pointerMove", origin, x: 0, y: 0 },
      { type: "pointerDown", button: 0 },
      ...moves,
      { type: "pointerUp", button: 0 },
    ]);
  }

  // Left clicks on the centres of the elements `css`, with the modifier keys `held` down throughout.
  async clickWith(held, ...css) {
    const clicks = [];
    for (const one of css) {
      const origin = { "element-6066-11e4-a52e-4f735466cecf": await this.element(one) };
      clicks.push({ type: "pointerMove", origin, x: 0, y: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 });
    }
    await this.pointer(held, clicks);
  }

  // Mouse actions with modifier keys: the keys go down in the first ticks and up after the last action.
  async pointer(held, actions) {
    const pause = { type: "pause" };
    const keyboard = [
      ...held.map((key) => ({ type: "keyDown", value: keyCode(key) })),
      ...actions.map(() => pause),
      ...held.map((key) => ({ type: "keyUp", value: keyCode(key) })),
    ];
    const mouse = [...held.map(() => pause), ...actions, ...held.map(() => pause)];
    await request("POST", `${this.base}/actions`, {
      actions: [
        { type: "key", id: "keyboard", actions: keyboard },
        { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: mouse },
      ],
    });
    await request("DELETE", `${this.base}/actions`).catch(() => {});
  }

  // Polls the page with `script` until it answers something truthy.
  waitFor(what, script, limitMs = 90_000) {
    return waitUntil(what, () => this.execute(script), limitMs);
  }

  async text(css) {
    const element = await request("POST", `${this.base}/element`, { using: "css selector", value: css });
    const id = Object.values(element)[0];
    return request("GET", `${this.base}/element/${id}/text`);
  }

  // Waits for the page to show `expected` in the element `css`.
  waitForText(css, expected, limitMs = 90_000) {
    return waitUntil(`"${expected}" in ${css}`, async () => (await this.text(css)) === expected, limitMs);
  }

  // Saves what the window shows, once the fonts are in and two frames have been drawn since. A state that
  // lasts only a moment waits for one frame alone (`settle` false): without a frame the window shows an
  // older picture.
  async screenshot(name, { settle = true } = {}) {
    await this.execute(
      settle
        ? "return document.fonts.ready.then(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))"
        : "return new Promise((done) => requestAnimationFrame(done))",
    );
    const png = await request("GET", `${this.base}/screenshot`);
    fs.mkdirSync(outputDir, { recursive: true });
    const file = path.join(outputDir, `${name}.png`);
    fs.writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }

  // Closes the window as a user would; the program ends with it.
  async closeWindow() {
    await request("DELETE", `${this.base}/window`).catch(() => {});
  }

  async close() {
    await request("DELETE", this.base).catch(() => {});
  }
}

// The WebDriver codes of the keys the tests press by name.
const specialKeys = {
  Enter: "\uE007",
  Escape: "\uE00C",
  Tab: "\uE004",
  Backspace: "\uE003",
  Space: " ",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
  Home: "\uE011",
  End: "\uE010",
  Shift: "\uE008",
  Control: "\uE009",
  Alt: "\uE00A",
  Meta: "\uE03D",
};

function keyCode(name) {
  return specialKeys[name] ?? name;
}

// Whether the process `pid` has ended (gone, or a zombie waiting for its parent).
export function ended(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return status.slice(status.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

// The text on the display's clipboard, read by another X client as a user's paste would be.
export async function clipboardText(env) {
  const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { env, timeout: 30_000 });
  return stdout;
}

// Opens the context menu of `rowCss` as a right button press does (the press, then the menu event) and
// chooses the item with the text `item`.
export async function openMenuItem(window, rowCss, item) {
  await window.execute(`
    const row = document.querySelector(arguments[0]);
    const box = row.getBoundingClientRect();
    const at = { bubbles: true, cancelable: true, button: 2, buttons: 2, clientX: box.left + 10, clientY: box.top + 5 };
    row.dispatchEvent(new MouseEvent("mousedown", at));
    row.dispatchEvent(new MouseEvent("contextmenu", at));`, rowCss);
  await window.waitFor("the menu", `return [...document.querySelectorAll("menu:popover-open button")].some((b) => b.textContent.trim() === ${JSON.stringify(item)})`);
  await window.execute(`[...document.querySelectorAll("menu:popover-open button")].find((b) => b.textContent.trim() === arguments[0]).click()`, item);
}

// A real right click at the point (x, y) of the page, sent as X input on the display: WebDriver's own
// right click leaves the button held for the rest of the session. The page fills the program's window.
export async function rightClick(env, x, y) {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^tallowmere$"], { env, timeout: 30_000 });
  const window = stdout.trim().split("\n")[0];
  if (!window) throw new Error("no tallowmere window on the display");
  const at = [String(Math.round(x)), String(Math.round(y))];
  await run("xdotool", ["mousemove", "--window", window, "--sync", ...at, "click", "3"], { env, timeout: 30_000 });
}

// Takes the keyboard focus away from the program's window and gives it back, as a user does who works in
// another window for a while and then comes back: the display has no window manager, so the focus is moved
// by hand, to the root window and back.
export async function refocus(env) {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^tallowmere$"], { env, timeout: 30_000 });
  const window = stdout.trim().split("\n")[0];
  if (!window) throw new Error("no tallowmere window on the display");
  const { stdout: rootInfo } = await run("xwininfo", ["-root"], { env, timeout: 30_000 });
  const root = /Window id: (0x[0-9a-f]+)/.exec(rootInfo)?.[1];
  if (!root) throw new Error(`no root window in: ${rootInfo}`);
  await run("xdotool", ["windowfocus", "--sync", String(Number(root))], { env, timeout: 30_000 });
  await run("xdotool", ["windowfocus", "--sync", window], { env, timeout: 30_000 });
}
