// Measures the page in the real window against a bare WebKitGTK window, in the same run:
// load-to-interactive time and the memory of every process of each (the program and WebKit's
// web and network processes), read from /proc. Needs a display: bench/page/run.sh provides one.
//
//   node bench/page/measure.mjs --program build/kestrune-desktop --bare build/bench/page/bare_webkit_window
//        [--runs 5] [--screenshot docs/screenshot.png] [--screens docs/screens]
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const options = { runs: "5" };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
if (!options.program || !options.bare) {
  console.error("usage: measure.mjs --program <kestrune-desktop> --bare <bare_webkit_window> [--runs N] [--screenshot file]");
  process.exit(2);
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function freePort() {
  return new Promise((done) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function startDriver() {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) return { child, base };
    } catch {}
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start");
}

async function call(base, method, path, body) {
  const answer = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await answer.json();
  if (!answer.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

function children() {
  const byParent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(name));
    } catch {}
  }
  return byParent;
}

// Every process below `root`, with its name and memory (kB).
function processTree(root) {
  const byParent = children();
  const found = [];
  const walk = (pid) => {
    for (const child of byParent.get(pid) ?? []) {
      try {
        const rollup = readFileSync(`/proc/${child}/smaps_rollup`, "utf8");
        const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
        const comm = readFileSync(`/proc/${child}/comm`, "utf8").trim();
        found.push({ pid: child, comm, rss: field("Rss"), pss: field("Pss") });
      } catch {}
      walk(child);
    }
  };
  walk(root);
  return found;
}

const MARK = "kestrune:interactive";
const readMark = `const m = performance.getEntriesByName(${JSON.stringify(MARK)})[0]; return m ? m.startTime : null;`;

async function measureOnce(binary, args, prepare) {
  const driver = await startDriver();
  try {
    const started = performance.now();
    const session = await call(driver.base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } } },
    });
    const path = `/session/${session.sessionId}`;
    let inPage = null;
    while (inPage === null) {
      inPage = await call(driver.base, "POST", `${path}/execute/sync`, { script: readMark, args: [] });
      if (inPage === null) await sleep(10);
    }
    const wall = performance.now() - started;
    await sleep(2000);
    const processes = processTree(driver.child.pid);
    if (prepare) await prepare(driver.base, path);
    await call(driver.base, "DELETE", path).catch(() => {});
    return { inPage, wall, processes };
  } finally {
    driver.child.kill();
    await sleep(300);
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (n, unit) => `${n.toFixed(unit === "ms" ? 0 : 1)} ${unit}`;

// The medians of one window's runs, printed as a line.
function summarise(label, results) {
  const sum = (r, key) => r.processes.reduce((n, p) => n + p[key], 0) / 1024;
  const summary = {
    label,
    inPage: median(results.map((r) => r.inPage)),
    wall: median(results.map((r) => r.wall)),
    pss: median(results.map((r) => sum(r, "pss"))),
    rss: median(results.map((r) => sum(r, "rss"))),
    processes: results[0].processes.map((p) => p.comm).join(", "),
  };
  console.log(
    `${label.padEnd(22)} interactive ${fmt(summary.inPage, "ms")} after navigation, ${fmt(summary.wall, "ms")} from start; ` +
      `memory PSS ${fmt(summary.pss, "MiB")} (RSS ${fmt(summary.rss, "MiB")}) in ${summary.processes}`,
  );
  return summary;
}

// An isolated home, so the program sees no saved vaults, tokens or settings of the user.
const home = mkdtempSync(join(tmpdir(), "kestrune-bench-"));
for (const dir of [".local/share", ".config", ".cache"]) mkdirSync(join(home, dir), { recursive: true });
Object.assign(process.env, {
  HOME: home,
  XDG_DATA_HOME: join(home, ".local/share"),
  XDG_CONFIG_HOME: join(home, ".config"),
  XDG_CACHE_HOME: join(home, ".cache"),
});
const barePage = join(home, "bare.html");
writeFileSync(barePage, `<!doctype html><title>bare</title><p>bare</p><script>performance.mark(${JSON.stringify(MARK)})</script>`);

console.log(`median of ${options.runs} runs each`);
// The two windows take turns, so that both see the same load on the machine.
const programRuns = [];
const bareRuns = [];
for (let i = 0; i < Number(options.runs); i++) {
  programRuns.push(await measureOnce(resolve(options.program), []));
  bareRuns.push(await measureOnce(resolve(options.bare), [`file://${barePage}`]));
}
const program = summarise("Kestrune desktop", programRuns);
const bare = summarise("bare WebKitGTK window", bareRuns);
console.log(
  `ratio program / bare: interactive after navigation ${(program.inPage / bare.inPage).toFixed(2)}, ` +
    `from start ${(program.wall / bare.wall).toFixed(2)}, memory (PSS) ${(program.pss / bare.pss).toFixed(2)}, ` +
    `memory (RSS) ${(program.rss / bare.rss).toFixed(2)}`,
);


function makeVault() {
  const vault = join(home, "Notes");
  const files = {
    "Projects/launch-plan.md": "# Launch plan\n\n- [x] Vault sync\n- [ ] Agent runs on the desktop\n- [ ] Release notes\n\nOwner: Ada\n",
    "Projects/budget.csv": "item,amount\nhosting,120\n",
    "Meetings/2026-12-14.md": "# Weekly\n\nDecisions...\n",
    "Inbox.md": "Ideas\n",
    "README.md": "# Notes\n",
  };
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(join(vault, name, ".."), { recursive: true });
    writeFileSync(join(vault, name), text);
  }
  return vault;
}

// Runs page scripts in the window the session drives.
const runner = (base, path) => (script) =>
  call(base, "POST", `${path}/execute/async`, { script: `const done = arguments[0]; (async () => { ${script} })().then(done, (e) => done(String(e)));`, args: [] });

async function openVault(run, vault) {
  await run(`localStorage.setItem("kestrune:vaults-list", ${JSON.stringify(JSON.stringify([vault]))}); window.dispatchEvent(new Event("kestrune:vaults-updated"));`);
  await sleep(800);
  await run(`const row = (end) => [...document.querySelectorAll(".tree-node")].find((n) => n.dataset.path.endsWith(end)).querySelector(".tree-row");
    row("/Projects").click(); await new Promise((r) => setTimeout(r, 400)); row("/Projects/launch-plan.md").click();`);
  await sleep(800);
}

async function shoot(base, path, target) {
  const png = await call(base, "GET", `${path}/screenshot`);
  writeFileSync(target, Buffer.from(png, "base64"));
  console.log(`screenshot written to ${target}`);
}

// A picture of the real window: a vault with its tree and a note open in the editor.
async function screenshot(binary, target) {
  const vault = makeVault();
  await measureOnce(binary, [], async (base, path) => {
    await openVault(runner(base, path), vault);
    await shoot(base, path, target);
  });
}

// One picture of each screen, for the README.
async function screens(binary, folder) {
  mkdirSync(folder, { recursive: true });
  const vault = makeVault();
  const show = (id) => `document.querySelector('[data-screen="${id}"]').click(); await new Promise((r) => setTimeout(r, 1500));`;
  await measureOnce(binary, [], async (base, path) => {
    const run = runner(base, path);
    await openVault(run, vault);
    await run(`const text = document.getElementById("editor-text"); text.value += "\\n- [ ] Unsaved line\\n"; text.dispatchEvent(new Event("input"));
      document.querySelector(".editor-tab.active .tab-close").click();`);
    await sleep(300);
    await shoot(base, path, join(folder, "vaults.png"));
    await run(`document.getElementById("unsaved-discard").click();`);
    await run(`${show("terminal")} const input = document.querySelector(".terminal-pane.active .xterm-helper-textarea");
      input.dispatchEvent(new InputEvent("input", { data: "ls -la && echo ready\\r", inputType: "insertText" }));
      await new Promise((r) => setTimeout(r, 800));`);
    await shoot(base, path, join(folder, "terminal.png"));
    await run(`${show("agent")} const input = document.getElementById("agent-input"); input.value = "Summarise the launch plan";
      document.getElementById("agent-send").click(); await new Promise((r) => setTimeout(r, 4000));`);
    await shoot(base, path, join(folder, "agent.png"));
    await run(`${show("installer")} document.querySelector('#installer-steps [data-step="2"]').click(); await new Promise((r) => setTimeout(r, 1500));`);
    await shoot(base, path, join(folder, "installer.png"));
    await run(show("ports"));
    await shoot(base, path, join(folder, "command-center.png"));
    await run(show("account"));
    await shoot(base, path, join(folder, "account.png"));
  });
}

if (options.screenshot) await screenshot(resolve(options.program), resolve(options.screenshot));
if (options.screens) await screens(resolve(options.program), resolve(options.screens));
