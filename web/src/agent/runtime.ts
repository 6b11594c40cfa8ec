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

// Starts the runtime when it is installed and waits for it to answer; true when it is up.
export async function ensureRuntime(bridge: DesktopBridge, port: number, health = checkHealth): Promise<boolean> {
  if (await health(port, HEALTH_TIMEOUT_MS)) return true;
  if (!isInstalled(await bridge.installer.checkCommand(AGENT_INSTALLED_CHECK))) return false;
  await bridge.installer.runInstall(agentStartCommand(port));
  for (let attempt = 0; attempt < START_HEALTH_ATTEMPTS; attempt++) {
    if (await health(port, HEALTH_TIMEOUT_MS)) return true;
    await sleep(START_HEALTH_INTERVAL_MS);
  }
  return false;
}
