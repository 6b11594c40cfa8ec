// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildDesktopBridge } from "../src/bridge/desktop-bridge";
import { RUNTIME_LOG_LAST_LINE_COMMAND, agentStartCommand } from "../src/agent/runtime";
import { InstallAssistant } from "../src/ui/install-assistant";
import { fakeHost, settle } from "./fake-host";

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

// `runtimeLog` is what the runtime's log ends with; `launch` the start command's outcome.
function assistant(health: () => Promise<boolean>, runtimeLog = "", launch: unknown = { success: true, output: "", error: "", exit_code: 0, duration_ms: 4 }) {
  const host = fakeHost((cmd, args) => {
    const command = (args as { command?: string } | undefined)?.command;
    if (cmd === "installer_get_diagnostics") return { platform: "linux", arch: "x86_64", homeDir: "/home/u", pathEnv: "/usr/bin" };
    if (cmd === "installer_check_command" && command === RUNTIME_LOG_LAST_LINE_COMMAND) return { installed: true, success: true, output: runtimeLog };
    if (cmd === "installer_check_command") return { installed: true, success: true, output: "" };
    if (cmd === "installer_run_install" && command === agentStartCommand(8650)) return launch;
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

  // The start command runs the runtime in the background: it exits with 0 even when there is no
  // runtime to run, and only the runtime's answer on "/health" says it started.
  it("reports a runtime that does not answer after onboarding as not started, with its log's last line", async () => {
    vi.useFakeTimers();
    const { screen, logged, host } = assistant(async () => false, "nohup: failed to run command 'kragent': No such file or directory");
    await vi.runAllTimersAsync();
    screen.root.querySelector<HTMLButtonElement>('[data-step="5"]')!.click();
    screen.root.querySelector<HTMLButtonElement>("#installer-onboard")!.click();
    await vi.runAllTimersAsync();
    const gateway = logged().filter((line) => line.startsWith("[gateway] "));
    expect(gateway.slice(1)).toEqual([
      "[gateway] starting the agent runtime on port 8650",
      "[gateway] the agent runtime did not start: nothing answers on port 8650",
      "[gateway] last line of ~/.kragent/runtime.log: nohup: failed to run command 'kragent': No such file or directory",
    ]);
    expect(host.argsOf("installer_run_install")).toEqual([{ command: agentStartCommand(8650) }]);
  });

  it("says why when the start command itself fails, and that the runtime did not start", async () => {
    vi.useFakeTimers();
    const launch = { success: false, output: "", error: "mkdir: cannot create directory: Permission denied", exit_code: 1, duration_ms: 3 };
    const { screen, logged } = assistant(async () => false, "", launch);
    await vi.runAllTimersAsync();
    screen.root.querySelector<HTMLButtonElement>('[data-step="5"]')!.click();
    screen.root.querySelector<HTMLButtonElement>("#installer-onboard")!.click();
    await vi.runAllTimersAsync();
    expect(logged().filter((line) => line.startsWith("[gateway] ")).slice(2)).toEqual([
      "[gateway] the start command failed, exit code 1, 3 ms: mkdir: cannot create directory: Permission denied",
      "[gateway] the agent runtime did not start: nothing answers on port 8650",
      "[gateway] ~/.kragent/runtime.log holds nothing",
    ]);
  });

  it("reports a runtime that answers once started as started", async () => {
    // The runtime answers once the start command has run.
    const started = assistant(async () => started.host.argsOf("installer_run_install").length > 0);
    const { click, logged } = started;
    await settle();
    await click('[data-step="5"]');
    await click("#installer-onboard");
    await settle();
    expect(logged().slice(-2)).toEqual(["[gateway] starting the agent runtime on port 8650", "[gateway] the agent runtime started: it answers on port 8650"]);
  });

  it("starts no second runtime when one already answers", async () => {
    const { click, logged, host } = assistant(async () => true);
    await settle();
    await click('[data-step="5"]');
    await click("#installer-onboard");
    await settle();
    expect(logged().at(-1)).toBe("[gateway] the agent runtime already answers on port 8650");
    expect(host.argsOf("installer_run_install")).toEqual([]);
  });
});
