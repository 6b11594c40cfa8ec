// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildDesktopBridge } from "../src/bridge/desktop-bridge";
import { InstallAssistant } from "../src/ui/install-assistant";
import { fakeHost, settle } from "./fake-host";

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

function assistant(health: () => Promise<boolean>) {
  const host = fakeHost((cmd) => {
    if (cmd === "installer_get_diagnostics") return { platform: "linux", arch: "x86_64", homeDir: "/home/u", pathEnv: "/usr/bin" };
    if (cmd === "installer_check_command") return { installed: true, success: true, output: "" };
    if (cmd === "installer_run_install") return { success: true, output: "", error: "", exit_code: 0, duration_ms: 4 };
    return true;
  });
  const screen = new InstallAssistant(buildDesktopBridge(host.win), "Mozilla/5.0 (X11; Linux x86_64)", async () => [], health);
  document.body.append(screen.root);
  const click = async (selector: string) => {
    screen.root.querySelector<HTMLButtonElement>(selector)!.click();
    await settle();
  };
  const logged = () => host.argsOf("installer_write_log").map((a) => (a as { line: string }).line);
  return { host, screen, click, logged };
}

describe("install assistant", () => {
  it("writes every line of the debug report to the log with its prefix", async () => {
    const { click, logged, screen } = assistant(async () => true);
    await settle();
    await click('[data-step="7"]');
    await click("#installer-report");
    await settle();
    const report = logged().filter((line) => line.startsWith("[report] "));
    expect(report).toContain("[report] platform: linux");
    expect(report).toContain("[report] osRelease: (not reported)");
    expect(report).toContain("[report] git: installed");
    expect(screen.root.querySelector("#installer-log")!.textContent).toContain("[report] arch: x86_64\n");
    expect(logged().every((line) => /^\[[a-z]+\] /.test(line))).toBe(true);
  });

  it("reports a runtime that does not answer after onboarding as failed to start", async () => {
    vi.useFakeTimers();
    const { screen, logged } = assistant(async () => false);
    await vi.runAllTimersAsync();
    screen.root.querySelector<HTMLButtonElement>('[data-step="5"]')!.click();
    screen.root.querySelector<HTMLButtonElement>("#installer-onboard")!.click();
    await vi.runAllTimersAsync();
    const gateway = logged().filter((line) => line.startsWith("[gateway] "));
    expect(gateway.at(-1)).toBe("[gateway] the agent runtime failed to start: nothing answers on port 8650 (see ~/.kragent/runtime.log)");
  });

  it("reports a runtime that answers after onboarding as started", async () => {
    const { click, logged } = assistant(async () => true);
    await settle();
    await click('[data-step="5"]');
    await click("#installer-onboard");
    await settle();
    expect(logged().at(-1)).toBe("[gateway] the agent runtime answers on port 8650");
  });
});
