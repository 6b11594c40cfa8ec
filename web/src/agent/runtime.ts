import type { DesktopBridge } from "../bridge/desktop-bridge";
import { isInstalled } from "../logic/install-results";

// The local agent runtime: how the page finds, starts and stops it.
export const AGENT_INSTALLED_CHECK = "command -v kragent";
export const AGENT_STOP_COMMAND = "pkill -f 'kragent serve'";
export const HEALTH_TIMEOUT_MS = 2000;
export const QUICK_HEALTH_TIMEOUT_MS = 1200;
export const START_HEALTH_ATTEMPTS = 16;
export const START_HEALTH_INTERVAL_MS = 500;

export function agentStartCommand(port: number): string {
  return `mkdir -p "$HOME/.kragent" && (nohup kragent serve --port ${port} >"$HOME/.kragent/runtime.log" 2>&1 &)`;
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
const starting = new Map<number, Promise<RuntimeState>>();

// Checks the runtime; when it is down and installed, starts it and waits for it to answer.
export async function ensureRuntime(bridge: DesktopBridge, port: number, options: EnsureOptions = {}): Promise<RuntimeState> {
  const health = options.health ?? checkHealth;
  if (await health(port, options.firstTimeoutMs ?? HEALTH_TIMEOUT_MS)) return "up";
  const pending = starting.get(port);
  if (pending) return pending;
  const start = (async (): Promise<RuntimeState> => {
    if (!isInstalled(await bridge.installer.checkCommand(AGENT_INSTALLED_CHECK))) return "not-installed";
    options.onStarting?.();
    await bridge.installer.runInstall(agentStartCommand(port));
    return (await waitForRuntime(port, health)) ? "up" : "did-not-start";
  })();
  starting.set(port, start);
  try {
    return await start;
  } finally {
    starting.delete(port);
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
