import { describe, expect, it } from "vitest";
import { buildDesktopBridge } from "../src/bridge/desktop-bridge";
import { GatewayKeyWatch } from "../src/agent/gateway-key";
import { AGENT_INSTALLED_CHECK, agentStartCommand, ensureRuntime } from "../src/agent/runtime";
import { fakeHost, settle } from "./fake-host";

// A runtime that answers once it has been started (when `startable`).
function runtimeHost(installed: boolean, startable = true) {
  let started = false;
  const host = fakeHost((cmd) => {
    if (cmd === "installer_check_command") return { installed, success: installed, output: "" };
    if (cmd === "installer_run_install") {
      started = startable;
      return { success: true, exit_code: 0, duration_ms: 5 };
    }
    return null;
  });
  const health = async () => started;
  return { host, health, bridge: buildDesktopBridge(host.win) };
}

describe("the agent runtime", () => {
  it("is asked whether it is installed before it is started, and is waited for", async () => {
    const { host, health, bridge } = runtimeHost(true);
    let told = 0;
    expect(await ensureRuntime(bridge, 8650, { health, onStarting: () => told++ })).toBe("up");
    expect(host.calls.map((c) => c.args)).toEqual([{ command: AGENT_INSTALLED_CHECK }, { command: agentStartCommand(8650) }]);
    expect(told).toBe(1);
  });

  it("is not started when it is not installed", async () => {
    const { host, health, bridge } = runtimeHost(false);
    expect(await ensureRuntime(bridge, 8650, { health })).toBe("not-installed");
    expect(host.commands()).toEqual(["installer_check_command"]);
  });

  it("is started once for callers that find it down at the same time", async () => {
    const { host, health, bridge } = runtimeHost(true);
    const states = await Promise.all([ensureRuntime(bridge, 8650, { health }), ensureRuntime(bridge, 8650, { health })]);
    expect(states).toEqual(["up", "up"]);
    expect(host.argsOf("installer_run_install")).toHaveLength(1);
  });
});

describe("the gateway key", () => {
  it("is read again when the native side says it changed", async () => {
    let key = "first";
    const host = fakeHost((cmd) => (cmd === "gateway_get_key" ? key : null));
    const watch = new GatewayKeyWatch(buildDesktopBridge(host.win).gateway);
    await settle();
    expect(await watch.current()).toBe("first");
    expect(await watch.current()).toBe("first");
    expect(host.argsOf("gateway_get_key")).toHaveLength(1);
    key = "second";
    host.emit("gateway:key-changed", null);
    expect(host.argsOf("gateway_get_key")).toHaveLength(2);
    expect(await watch.current()).toBe("second");
  });
});
