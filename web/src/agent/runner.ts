import type { DesktopBridge } from "../bridge/desktop-bridge";
import type { Unsubscribe } from "../bridge/channel";
import {
  belongsToChat,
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

  private subscribe(run: RunState): void {
    this.unsubscribe(run.chatId);
    const agent = this.bridge.kragent;
    const forChat = (handler: (payload: Record<string, unknown>) => void) => (payload: unknown) => {
      if (!belongsToChat(payload, run.chatId) || this.runs.get(run.chatId) !== run) return;
      const p = (payload ?? {}) as Record<string, unknown>;
      if (typeof p.run_id === "string" && p.run_id && handler !== onSubagent) run.runId = p.run_id;
      handler(p);
      this.update(run);
    };
    const onSubagent = (p: Record<string, unknown>) => {
      const status = readSubagent(p);
      run.subagents.set(status.runId, status);
    };
    this.subscriptions.set(run.chatId, [
      agent.onRunMessageDelta(
        forChat((p) => {
          run.text = fullMessageOf(p) ?? run.text;
        }),
      ),
      agent.onRunStepDelta(
        forChat((p) => {
          const step = readStepStarted(p);
          run.steps.set(step.stepId, step);
        }),
      ),
      agent.onRunStepCompleted(
        forChat((p) => {
          const done = readStepCompleted(p);
          const step = run.steps.get(done.stepId) ?? { stepId: done.stepId, tool: "tool", preview: undefined, startedAt: done.timestamp, status: done.status };
          run.steps.set(done.stepId, { ...step, status: done.status, duration: done.duration, result: done.result, error: done.error });
        }),
      ),
      agent.onSubagentStatus(forChat(onSubagent)),
      agent.onRunComplete(
        forChat((p) => {
          run.text = fullMessageOf(p) ?? run.text;
          run.status = "completed";
          this.unsubscribe(run.chatId);
          this.context.raise?.(CHAT_REFRESH_EVENT, { chat_id: run.chatId, run_id: run.runId });
        }),
      ),
      agent.onRunError(
        forChat((p) => {
          run.text = runErrorText(p);
          run.status = "failed";
          this.unsubscribe(run.chatId);
        }),
      ),
      agent.onRunCancelled(() => {}),
    ]);
  }

  private unsubscribe(chatId: string): void {
    this.subscriptions.get(chatId)?.forEach((unsubscribe) => unsubscribe());
    this.subscriptions.delete(chatId);
  }

  // Stops a run: the native abort, then the runtime's own cancel, then the workspace's.
  async stop(chatId: string): Promise<void> {
    const run = this.runs.get(chatId);
    await this.bridge.kragent.abortRun(chatId);
    const runId = run?.runId;
    if (!runId) return;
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
