import type { DesktopBridge } from "../bridge/desktop-bridge";
import type { Unsubscribe } from "../bridge/channel";
import {
  belongsToChat,
  belongsToCurrentRun,
  fullMessageOf,
  readStepCompleted,
  readStepStarted,
  readSubagent,
  runErrorText,
  type SubagentStatus,
  type ToolStep,
} from "../logic/agent-events";
import { buildRunPayload, portOrDefault, runPort, type AgentPrompt } from "../logic/run-payload";
import { readTokens } from "../logic/tokens";
import { ensureRuntime, startHint, type RuntimeState } from "./runtime";

export const DESKTOP_PROMPT_EVENT = "kestrune:desktop-ai-prompt";
export const CHAT_REFRESH_EVENT = "kestrune:ai-chat-refresh";

export type RunStatus = "checking" | "down" | "streaming" | "completed" | "failed";

// How many ended runs of a chat are remembered, so that their late events stay out of the next.
const FINISHED_RUNS_KEPT = 64;

export interface RunState {
  chatId: string;
  runId: string;
  status: RunStatus;
  text: string;
  steps: Map<string, ToolStep>;
  subagents: Map<string, SubagentStatus>;
  notice?: string;
}

export interface RunnerContext {
  apiBase: () => string;
  workspaceCancel?: (chatId: string, runId: string, accessToken: string) => void;
  ensureRuntime?: (bridge: DesktopBridge, port: number) => Promise<RuntimeState>;
  now?: () => number;
  raise?: (event: string, detail: unknown) => void;
}

// Carries agent runs: one state per chat, followed through the run events of that chat.
export class AgentRunner {
  readonly runs = new Map<string, RunState>();
  private readonly subscriptions = new Map<string, Unsubscribe[]>();
  private readonly listeners = new Set<(run: RunState) => void>();
  // The run ids of each chat's ended runs, oldest first.
  private readonly finished = new Map<string, Set<string>>();

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly context: RunnerContext,
  ) {}

  onUpdate(listener: (run: RunState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private update(run: RunState): void {
    for (const listener of this.listeners) listener(run);
  }

  // Whether a run of the chat is being started or streams; a chat has one run at a time.
  isActive(chatId: string): boolean {
    const status = this.runs.get(chatId)?.status;
    return status === "checking" || status === "streaming";
  }

  // Starts a run of the prompt's chat; a prompt for a chat whose run is still going is refused.
  async start(prompt: AgentPrompt): Promise<boolean> {
    if (this.isActive(prompt.chat_id)) return false;
    const now = this.context.now?.() ?? Date.now();
    const run: RunState = {
      chatId: prompt.chat_id,
      runId: prompt.run_id || `run_${now}`,
      status: "checking",
      text: "",
      steps: new Map(),
      subagents: new Map(),
    };
    this.runs.set(run.chatId, run);
    this.update(run);

    const port = runPort(prompt.provider, await this.bridge.gateway.getPort());
    const runtime = await (this.context.ensureRuntime ?? ensureRuntime)(this.bridge, port);
    if (runtime !== "up") {
      run.status = "down";
      run.notice = startHint(port);
      this.update(run);
      return false;
    }

    this.subscribe(run);
    const tokens = readTokens(await this.bridge.auth.getTokens());
    const payload = buildRunPayload({ ...prompt, run_id: run.runId }, {
      accessToken: tokens?.accessToken,
      apiBase: this.context.apiBase(),
      now,
      port,
    });
    run.status = "streaming";
    this.update(run);
    this.bridge.kragent.runRequest(payload);
    return true;
  }

  private finishedRuns(chatId: string): Set<string> {
    let ids = this.finished.get(chatId);
    if (!ids) this.finished.set(chatId, (ids = new Set()));
    return ids;
  }

  // A run that has ended: its id is remembered for the chat and its subscriptions go.
  private end(run: RunState, payload: Record<string, unknown>): void {
    const ids = this.finishedRuns(run.chatId);
    for (const id of [run.runId, payload.run_id]) if (typeof id === "string" && id) ids.add(id);
    for (const id of ids) {
      if (ids.size <= FINISHED_RUNS_KEPT) break;
      ids.delete(id);
    }
    this.unsubscribe(run.chatId);
  }

  private subscribe(run: RunState): void {
    this.unsubscribe(run.chatId);
    const agent = this.bridge.kragent;
    const finished = this.finishedRuns(run.chatId);
    const forRun =
      (handler: (payload: Record<string, unknown>) => void, kind: "run" | "subagent" = "run") =>
      (payload: unknown) => {
        if (!belongsToChat(payload, run.chatId) || this.runs.get(run.chatId) !== run) return;
        if (!belongsToCurrentRun(payload, finished, kind)) return;
        const p = (payload ?? {}) as Record<string, unknown>;
        if (typeof p.run_id === "string" && p.run_id && kind === "run") run.runId = p.run_id;
        handler(p);
        this.update(run);
      };
    this.subscriptions.set(run.chatId, [
      agent.onRunMessageDelta(
        forRun((p) => {
          run.text = fullMessageOf(p) ?? run.text;
        }),
      ),
      agent.onRunStepDelta(
        forRun((p) => {
          const step = readStepStarted(p);
          run.steps.set(step.stepId, step);
        }),
      ),
      agent.onRunStepCompleted(
        forRun((p) => {
          const done = readStepCompleted(p);
          const step = run.steps.get(done.stepId) ?? { stepId: done.stepId, tool: "tool", preview: undefined, startedAt: done.timestamp, status: done.status };
          run.steps.set(done.stepId, { ...step, status: done.status, duration: done.duration, result: done.result, error: done.error });
        }),
      ),
      agent.onSubagentStatus(
        forRun((p) => {
          const status = readSubagent(p);
          run.subagents.set(status.runId, status);
        }, "subagent"),
      ),
      agent.onRunComplete(
        forRun((p) => {
          run.text = fullMessageOf(p) ?? run.text;
          run.status = "completed";
          this.end(run, p);
          this.context.raise?.(CHAT_REFRESH_EVENT, { chat_id: run.chatId, run_id: run.runId });
        }),
      ),
      agent.onRunError(
        forRun((p) => {
          run.text = runErrorText(p);
          run.status = "failed";
          // Steps that never finished were cut short with the run.
          for (const step of run.steps.values()) if (step.status === "running") step.status = "stopped";
          this.end(run, p);
        }),
      ),
      agent.onRunCancelled(() => {}),
    ]);
  }

  private unsubscribe(chatId: string): void {
    this.subscriptions.get(chatId)?.forEach((unsubscribe) => unsubscribe());
    this.subscriptions.delete(chatId);
  }

  // Stops the chat's run that streams, and no earlier one: the native abort (which reaches the
  // chat's latest run), then the runtime's own cancel and the workspace's, both for the run's id.
  async stop(chatId: string): Promise<void> {
    const run = this.runs.get(chatId);
    if (run?.status !== "streaming") return;
    await this.bridge.kragent.abortRun(chatId);
    const runId = run.runId;
    const port = portOrDefault(await this.bridge.gateway.getPort());
    try {
      await fetch(`http://127.0.0.1:${port}/v1/runs/${encodeURIComponent(runId)}`, { method: "DELETE" });
    } catch (reason) {
      console.warn("[agent] runtime cancel failed:", reason);
    }
    const tokens = readTokens(await this.bridge.auth.getTokens());
    if (tokens) this.context.workspaceCancel?.(chatId, runId, tokens.accessToken);
  }
}
