import { describe, expect, it, vi, afterEach } from "vitest";
import { buildDesktopBridge } from "../src/bridge/desktop-bridge";
import { AgentRunner } from "../src/agent/runner";
import { belongsToCurrentRun, stepErrorText, STEP_FAILED_TEXT } from "../src/logic/agent-events";
import { fakeHost, settle } from "./fake-host";

afterEach(() => vi.unstubAllGlobals());

function setup(runtimeUp = true, port: unknown = 0) {
  const host = fakeHost((cmd) => (cmd === "gateway_get_port" ? port : cmd === "auth_get_tokens" ? { accessToken: "tok", refreshToken: null } : null));
  const raised: Array<[string, unknown]> = [];
  const runner = new AgentRunner(buildDesktopBridge(host.win), {
    apiBase: () => "https://ws.example/api/v1",
    ensureRuntime: async () => (runtimeUp ? "up" : "not-installed"),
    now: () => 42,
    raise: (event, detail) => raised.push([event, detail]),
  });
  return { host, runner, raised };
}

describe("agent runs", () => {
  it("shows the latest fullMessage of its own chat and stops listening once complete", async () => {
    const { host, runner, raised } = setup();
    await runner.start({ chat_id: "c1", input: "hi" });
    await settle();
    expect(host.argsOf("kragent_run_request")).toHaveLength(1);
    const data = (host.argsOf("kragent_run_request")[0] as { data: { url: string; run_id: string } }).data;
    expect(data.url).toBe("http://127.0.0.1:8650/v1/runs");

    host.emit("kragent-run-message-delta", { chat_id: "c1", run_id: "srv-1", delta: "Hel", fullMessage: "Hel" });
    // The shown text is the event's fullMessage, never the deltas added up.
    host.emit("kragent-run-message-delta", { chat_id: "c1", run_id: "srv-1", delta: "lo", fullMessage: "Hello there" });
    host.emit("kragent-run-message-delta", { chat_id: "other", run_id: "x", delta: "!", fullMessage: "Wrong chat" });
    host.emit("kragent-run-step-delta", { chat_id: "c1", step_id: "s1", tool_name: "read", args: "a.md" });
    host.emit("kragent-run-step-completed", { chat_id: "c1", step_id: "s1", status: "completed", result: "ok" });
    const run = runner.runs.get("c1")!;
    expect(run.text).toBe("Hello there");
    expect(run.runId).toBe("srv-1");
    expect(run.steps.get("s1")).toMatchObject({ tool: "read", status: "completed", result: "ok" });

    host.emit("kragent-run-complete", { chat_id: "c1", run_id: "srv-1", fullMessage: "Hello." });
    expect(run.status).toBe("completed");
    expect(raised).toEqual([["kestrune:ai-chat-refresh", { chat_id: "c1", run_id: "srv-1" }]]);
    host.emit("kragent-run-message-delta", { chat_id: "c1", run_id: "srv-1", delta: "?", fullMessage: "Hello?" });
    expect(run.text).toBe("Hello.");
    await settle();
    expect(host.listenerCount("kragent-run-message-delta")).toBe(0);
  });

  it("runs one prompt per chat at a time", async () => {
    const { host, runner } = setup();
    const first = runner.start({ chat_id: "c1", input: "one" });
    expect(await runner.start({ chat_id: "c1", input: "two" })).toBe(false);
    expect(await first).toBe(true);
    expect(await runner.start({ chat_id: "c1", input: "three" })).toBe(false);
    expect(await runner.start({ chat_id: "c2", input: "other chat" })).toBe(true);
    await settle();
    expect(host.argsOf("kragent_run_request").map((a) => (a as { data: { body: { input: string } } }).data.body.input)).toEqual(["one", "other chat"]);

    host.emit("kragent-run-complete", { chat_id: "c1", fullMessage: "done" });
    expect(await runner.start({ chat_id: "c1", input: "four" })).toBe(true);
  });

  it("shows the native error text as the final text", async () => {
    const { host, runner } = setup();
    await runner.start({ chat_id: "c1", input: "hi" });
    await settle();
    host.emit("kragent-run-error", { chat_id: "c1", run_id: "srv-1", error: "Run aborted by user" });
    expect(runner.runs.get("c1")).toMatchObject({ status: "failed", text: "Run aborted by user" });
  });

  it("sends nothing when the runtime stays down", async () => {
    const { host, runner } = setup(false);
    await runner.start({ chat_id: "c1", input: "hi" });
    await settle();
    expect(host.commands()).not.toContain("kragent_run_request");
    expect(host.commands()).not.toContain("plugin:event|listen");
    expect(runner.runs.get("c1")?.status).toBe("down");
  });

  it("stops with the native abort first, then the runtime's DELETE on the default port", async () => {
    const order: string[] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      order.push(`${init.method} ${url}`);
      return new Response(null, { status: 204 });
    });
    const { host, runner } = setup(true, 0);
    await runner.start({ chat_id: "c1", run_id: "r1", input: "hi" });
    await settle();
    const abort = host.calls.length;
    await runner.stop("c1");
    expect(host.calls[abort]).toEqual({ cmd: "kragent_abort_run", args: { chatId: "c1" } });
    expect(order).toEqual(["DELETE http://127.0.0.1:8650/v1/runs/r1"]);
  });

  it("keeps a finished run's late events out of the chat's next run, sub-agents of the next run in", async () => {
    vi.stubGlobal("fetch", async () => new Response(null, { status: 204 }));
    const { host, runner } = setup();
    await runner.start({ chat_id: "c1", input: "one" });
    await settle();
    host.emit("kragent-run-message-delta", { chat_id: "c1", run_id: "r1", fullMessage: "First" });
    host.emit("kragent-run-complete", { chat_id: "c1", run_id: "r1", fullMessage: "First", status: "completed" });
    await runner.start({ chat_id: "c1", input: "two" });
    await settle();
    const second = runner.runs.get("c1")!;

    // What the first run still sends after its end.
    host.emit("kragent-run-message-delta", { chat_id: "c1", run_id: "r1", fullMessage: "First, late" });
    host.emit("kragent-run-step-delta", { chat_id: "c1", run_id: "r1", step_id: "late", tool_name: "grep" });
    host.emit("kragent-run-subagent-status", { chat_id: "c1", run_id: "sub-of-r1", parent_run_id: "r1", status: "running" });
    expect(second).toMatchObject({ text: "", status: "streaming" });
    expect(second.steps.size + second.subagents.size).toBe(0);

    host.emit("kragent-run-message-delta", { chat_id: "c1", run_id: "r2", fullMessage: "Second" });
    host.emit("kragent-run-subagent-status", { chat_id: "c1", run_id: "sub-1", parent_run_id: "r2", role: "researcher", status: "running" });
    expect(second).toMatchObject({ text: "Second", runId: "r2" });
    expect([...second.subagents.keys()]).toEqual(["sub-1"]);

    // Stop cancels the run that streams, never the first.
    const deleted: string[] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => (deleted.push(`${init.method} ${url}`), new Response(null, { status: 204 })));
    await runner.stop("c1");
    expect(deleted).toEqual(["DELETE http://127.0.0.1:8650/v1/runs/r2"]);
  });

  it("tells apart the runs a chat has finished", () => {
    const finished = new Set(["r1"]);
    const cases: Array<[Record<string, unknown>, "run" | "subagent", boolean]> = [
      [{ run_id: "r1" }, "run", false],
      [{ run_id: "r2" }, "run", true],
      [{}, "run", true],
      [{ run_id: "sub-9", parent_run_id: "r1" }, "subagent", false],
      [{ run_id: "r1", parent_run_id: null }, "subagent", false],
      [{ run_id: "sub-9", parent_run_id: "r2" }, "subagent", true],
      [{ run_id: "sub-9", parent_run_id: "r1" }, "run", true],
    ];
    for (const [payload, kind, kept] of cases) expect(belongsToCurrentRun(payload, finished, kind), JSON.stringify([payload, kind])).toBe(kept);
    // The native side's name for a run its server gave no id names no run in particular.
    expect(belongsToCurrentRun({ run_id: "run_default" }, new Set(["run_default"]))).toBe(true);
  });

  it("shows steps cut short by an error as stopped, and a failed step's text", async () => {
    const { host, runner } = setup();
    await runner.start({ chat_id: "c1", input: "hi" });
    await settle();
    host.emit("kragent-run-step-delta", { chat_id: "c1", run_id: "r1", step_id: "s1", tool_name: "read" });
    host.emit("kragent-run-step-delta", { chat_id: "c1", run_id: "r1", step_id: "s2", tool_name: "write" });
    host.emit("kragent-run-step-completed", { chat_id: "c1", run_id: "r1", step_id: "s2", status: "failed", error: true, result: "disk full" });
    host.emit("kragent-run-error", { chat_id: "c1", run_id: "r1", error: "Run aborted by user" });
    const run = runner.runs.get("c1")!;
    expect(run.steps.get("s1")?.status).toBe("stopped");
    expect(run.steps.get("s2")?.status).toBe("failed");
    expect(stepErrorText(run.steps.get("s2")!)).toBe("disk full");
  });

  it("says what a step's error says, never a bare true", () => {
    const cases: Array<[unknown, unknown, string | undefined]> = [
      [true, "no such file: a.md", "no such file: a.md"],
      [true, { code: 2 }, '{"code":2}'],
      [true, undefined, STEP_FAILED_TEXT],
      [true, "", STEP_FAILED_TEXT],
      ["permission denied", "ignored", "permission denied"],
      [{ message: "timed out" }, undefined, "timed out"],
      [{ code: 5 }, undefined, '{"code":5}'],
      [null, "ok", undefined],
      [false, "ok", undefined],
      ["", "ok", undefined],
    ];
    for (const [error, result, text] of cases) expect(stepErrorText({ error, result }), JSON.stringify([error, result])).toBe(text);
  });
});
