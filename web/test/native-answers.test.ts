import { describe, expect, it } from "vitest";
import {
  isInstalled,
  pickRelease,
  readInstallOutcome,
  summaryLine,
  wslRetryCommand,
  isWindowsUserAgent,
} from "../src/logic/install-results";
import { readTokens } from "../src/logic/tokens";
import { parseLsof } from "../src/logic/ports";
import { belongsToChat, readStepCompleted, readStepStarted, readSubagent, runErrorText } from "../src/logic/agent-events";
import { onboardingKey, rotationKey } from "../src/logic/gateway-key";

describe("install results", () => {
  it("reads the native snake-case record as well as the camel-case one", () => {
    const native = readInstallOutcome({ success: false, installed: false, output: "", error: "boom", exit_code: 2, duration_ms: 15 });
    expect(native).toMatchObject({ success: false, error: "boom", exitCode: 2, durationMs: 15 });
    expect(summaryLine(native)).toBe("failed, exit code 2, 15 ms");
    const camel = readInstallOutcome({ success: true, stdout: "v1", exitCode: 0, durationMs: 3, timedOut: true });
    expect(camel).toMatchObject({ output: "v1", exitCode: 0, durationMs: 3 });
    expect(summaryLine(camel)).toBe("succeeded, exit code 0, 3 ms, timed out");
    expect(isInstalled({ installed: false, success: true })).toBe(true);
    expect(isInstalled(undefined)).toBe(false);
  });

  it("quotes the wsl retry so the command stays one argument, and only retries on Windows", () => {
    expect(wslRetryCommand("echo 'a' && b")).toBe(`wsl bash -lc 'echo '\\''a'\\'' && b'`);
    expect(isWindowsUserAgent("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15")).toBe(false);
    expect(isWindowsUserAgent("Mozilla/5.0 (Windows NT 10.0; Win64; x64)")).toBe(true);
  });

  it("picks the release for the machine from the native diagnostics names", () => {
    const assets = [
      { name: "kragent-darwin-arm64.tar.gz", url: "d" },
      { name: "kragent-linux-x64.tar.gz", url: "l" },
      { name: "kragent-win32-x64.zip", url: "w" },
    ];
    expect(pickRelease(assets, { platform: "linux", arch: "x86_64" })?.url).toBe("l");
    expect(pickRelease(assets, { platform: "windows", arch: "x86_64" })?.url).toBe("w");
    expect(pickRelease(assets, { platform: "darwin", arch: "arm64" })?.url).toBe("d");
    expect(pickRelease(assets, { platform: "linux", arch: "riscv64" })).toBeUndefined();
  });
});

describe("tokens", () => {
  it.each([
    [{ accessToken: "a", refreshToken: "r" }, { accessToken: "a", refreshToken: "r" }],
    [{ access_token: "a", refresh_token: null }, { accessToken: "a", refreshToken: null }],
    [{ refreshToken: "r" }, null],
    [null, null],
  ])("%j", (answer, expected) => {
    expect(readTokens(answer)).toEqual(expected);
  });
});

describe("lsof output", () => {
  it("keeps the first process per port and sorts by port", () => {
    const output = ["p10", "cpython3", "n127.0.0.1:8000", "n[::1]:8000", "p20", "cnode", "n*:3000", "p30", "cother", "n*:3000"].join("\n");
    expect(parseLsof(output).map((s) => [s.port, s.pid, s.name])).toEqual([
      [3000, 20, "node"],
      [8000, 10, "python3"],
    ]);
    expect(parseLsof("")).toEqual([]);
  });
});

describe("agent events", () => {
  it("filters by chat id when the event names one", () => {
    expect(belongsToChat({ chat_id: "c1" }, "c1")).toBe(true);
    expect(belongsToChat({ chat_id: "c2" }, "c1")).toBe(false);
    expect(belongsToChat({}, "c1")).toBe(true);
  });

  it("reads step members from the nested event first", () => {
    const started = readStepStarted({ step_id: "top", tool_name: "shell", args: "ls", event: { step_id: "s1", tool: "read", preview: "a.md", timestamp: "t" } });
    expect(started).toMatchObject({ stepId: "s1", tool: "read", preview: "a.md", startedAt: "t", status: "running" });
    const fallback = readStepStarted({ step_id: "s2", tool_name: "shell", args: "ls" }, () => "now");
    expect(fallback).toMatchObject({ stepId: "s2", tool: "shell", preview: "ls", startedAt: "now" });
    expect(readStepCompleted({ event: { step_id: "s1", error: "bad" } }).status).toBe("failed");
    expect(readStepCompleted({ status: "completed", event: { step_id: "s1", error: "bad" } }).status).toBe("completed");
    expect(readSubagent({ run_id: "sub", status: null }).status).toBe("running");
    expect(runErrorText({ error: "" })).toBe("An error occurred during execution.");
  });
});

describe("gateway keys", () => {
  it("makes a 64-digit hex onboarding key and a prefixed rotation key", () => {
    expect(onboardingKey((n) => new Uint8Array(n).fill(0xab))).toBe("ab".repeat(32));
    expect(rotationKey(() => 0.5, 1234)).toBe("kgw_i1234");
  });
});
