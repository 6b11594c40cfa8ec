import type { DesktopBridge } from "../bridge/desktop-bridge";
import { isInstalled, readInstallOutcome, type InstallOutcome } from "../logic/install-results";

// The local agent runtime: how the page finds, starts and stops it.
export const AGENT_INSTALLED_CHECK = "command -v kragent";
export const AGENT_STOP_COMMAND = "pkill -f 'kragent serve'";
export const HEALTH_TIMEOUT_MS = 2000;
export const QUICK_HEALTH_TIMEOUT_MS = 1200;
export const START_HEALTH_ATTEMPTS = 16;
export const START_HEALTH_INTERVAL_MS = 500;

// Where a started runtime writes its output, as the user reads it and as the shell names it.
export const RUNTIME_LOG = "~/.kragent/runtime.log";
const RUNTIME_LOG_IN_SHELL = '"$HOME/.kragent/runtime.log"';
// How much of the log's end is read for its last line.
const LOG_TAIL_BYTES = 4096;

export function agentStartCommand(port: number): string {
  return `mkdir -p "$HOME/.kragent" && (nohup kragent serve --port ${port} >${RUNTIME_LOG_IN_SHELL} 2>&1 &)`;
}

export const RUNTIME_LOG_LAST_LINE_COMMAND = `tail -c ${LOG_TAIL_BYTES} ${RUNTIME_LOG_IN_SHELL} 2>/dev/null | tail -n 1`;

// The last line the runtime wrote to its log, or "" when it wrote none.
export async function runtimeLogLastLine(bridge: DesktopBridge): Promise<string> {
  return readInstallOutcome(await bridge.installer.checkCommand(RUNTIME_LOG_LAST_LINE_COMMAND)).output;
}

export function startHint(port: number): string {
  return `The agent runtime is not running on port ${port}. Install it from the install assistant, or start it in a terminal with: kragent serve --port ${port}`;
}

export async function checkHealth(port: number, timeoutMs = HEALTH_TIMEOUT_MS): Promise<boolean> {
  try {
    const answer = await fetch(`http://127.0.0.1:${port}/health`, { signal: AbortSignal.timeout(timeoutMs) });
    return answer.ok;
  } catch {
    return false;
  }
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export type RuntimeState = "up" | "not-installed" | "did-not-start";

export interface EnsureOptions {
  health?: typeof checkHealth;
  // The time limit of the first check (the chat page and the command center use the short one).
  firstTimeoutMs?: number;
  // Told when the runtime is down and installed, just before it is started.
  onStarting?: () => void;
}

// Waits, as after a start, until the runtime answers; true when it does.
export async function waitForRuntime(port: number, health = checkHealth): Promise<boolean> {
  for (let attempt = 0; attempt < START_HEALTH_ATTEMPTS; attempt++) {
    if (await health(port, HEALTH_TIMEOUT_MS)) return true;
    if (attempt + 1 < START_HEALTH_ATTEMPTS) await sleep(START_HEALTH_INTERVAL_MS);
  }
  return false;
}

// One start at a time per port: callers that find the runtime down while it is being started
// wait for that start.
const starting = new Map<number, Promise<RuntimeStart>>();
const ensuring = new Map<number, Promise<RuntimeState>>();

// The start command only launches the runtime in the background: its outcome says whether that
// could be done, never whether the runtime runs. It runs once it answers.
export interface RuntimeStart {
  launch: InstallOutcome;
  up: boolean;
}

// Starts the runtime and waits until it answers.
export function startRuntime(bridge: DesktopBridge, port: number, health = checkHealth): Promise<RuntimeStart> {
  const pending = starting.get(port);
  if (pending) return pending;
  const start = (async () => {
    const launch = readInstallOutcome(await bridge.installer.runInstall(agentStartCommand(port)));
    return { launch, up: launch.success && (await waitForRuntime(port, health)) };
  })().finally(() => starting.delete(port));
  starting.set(port, start);
  return start;
}

// Checks the runtime; when it is down and installed, starts it and waits for it to answer.
export async function ensureRuntime(bridge: DesktopBridge, port: number, options: EnsureOptions = {}): Promise<RuntimeState> {
  const health = options.health ?? checkHealth;
  if (await health(port, options.firstTimeoutMs ?? HEALTH_TIMEOUT_MS)) return "up";
  const pending = ensuring.get(port);
  if (pending) return pending;
  const ensure = (async (): Promise<RuntimeState> => {
    if (!isInstalled(await bridge.installer.checkCommand(AGENT_INSTALLED_CHECK))) return "not-installed";
    options.onStarting?.();
    return (await startRuntime(bridge, port, health)).up ? "up" : "did-not-start";
  })();
  ensuring.set(port, ensure);
  try {
    return await ensure;
  } finally {
    ensuring.delete(port);
  }
}

export function runtimeBadge(state: RuntimeState | "checking" | "starting", port: number): { text: string; tone: "" | "ok" | "warn" } {
  switch (state) {
    case "checking":
      return { text: `checking port ${port}…`, tone: "" };
    case "starting":
      return { text: `starting on port ${port}…`, tone: "" };
    case "up":
      return { text: `running on port ${port}`, tone: "ok" };
    case "not-installed":
      return { text: `not running on port ${port}, not installed`, tone: "warn" };
    case "did-not-start":
      return { text: `not running on port ${port}, did not start`, tone: "warn" };
  }
}
