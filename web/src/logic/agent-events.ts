// Reading the agent-run events. Step and sub-agent members are taken from a nested `event`
// object when there is one, else from the top level.

type Payload = Record<string, unknown>;

function asRecord(value: unknown): Payload {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Payload) : {};
}

function nestedFirst(payload: Payload, key: string): unknown {
  const nested = asRecord(payload.event);
  return nested[key] ?? payload[key];
}

export function chatIdOf(payload: unknown): unknown {
  return asRecord(payload).chat_id;
}

// An event belongs to a run when it names no chat or names the run's chat.
export function belongsToChat(payload: unknown, chatId: string): boolean {
  const id = chatIdOf(payload);
  return id === undefined || id === null || id === chatId;
}

// The run id the native side gives a run whose server named none: it names no run in
// particular, so it never marks a run as finished.
export const UNNAMED_RUN_ID = "run_default";

function textMember(payload: Payload, key: string): string | undefined {
  const value = payload[key];
  return typeof value === "string" && value ? value : undefined;
}

// Whether an event of a chat can belong to the run the chat streams now. A run may still send a
// few events after it has ended; those name a run in `finished` and are left out. A sub-agent's
// status names the sub-agent's own run and, in `parent_run_id`, the run that started it.
export function belongsToCurrentRun(payload: unknown, finished: ReadonlySet<string>, kind: "run" | "subagent" = "run"): boolean {
  const p = asRecord(payload);
  const named = kind === "subagent" ? [textMember(p, "run_id"), textMember(p, "parent_run_id")] : [textMember(p, "run_id")];
  return !named.some((id) => id !== undefined && id !== UNNAMED_RUN_ID && finished.has(id));
}

export interface ToolStep {
  stepId: string;
  tool: string;
  preview: unknown;
  status: string;
  startedAt: unknown;
  duration?: unknown;
  result?: unknown;
  error?: unknown;
}

export function readStepStarted(raw: unknown, now: () => string = () => new Date().toISOString()): ToolStep {
  const p = asRecord(raw);
  return {
    stepId: String(nestedFirst(p, "step_id") ?? ""),
    tool: String(nestedFirst(p, "tool") ?? nestedFirst(p, "tool_name") ?? "tool"),
    preview: nestedFirst(p, "preview") ?? nestedFirst(p, "args"),
    status: "running",
    startedAt: nestedFirst(p, "timestamp") ?? now(),
  };
}

export interface StepCompletion {
  stepId: string;
  status: string;
  duration: unknown;
  result: unknown;
  error: unknown;
  timestamp: unknown;
}

export function readStepCompleted(raw: unknown): StepCompletion {
  const p = asRecord(raw);
  const error = nestedFirst(p, "error");
  const status = p.status ?? asRecord(p.event).status;
  return {
    stepId: String(nestedFirst(p, "step_id") ?? ""),
    status: typeof status === "string" ? status : error ? "failed" : "completed",
    duration: nestedFirst(p, "duration"),
    result: nestedFirst(p, "result"),
    error,
    timestamp: nestedFirst(p, "timestamp"),
  };
}

export interface SubagentStatus {
  runId: string;
  parentRunId: unknown;
  role: unknown;
  goal: unknown;
  status: string;
  summary: unknown;
}

export function readSubagent(raw: unknown): SubagentStatus {
  const p = asRecord(raw);
  const status = nestedFirst(p, "status");
  return {
    runId: String(nestedFirst(p, "run_id") ?? ""),
    parentRunId: nestedFirst(p, "parent_run_id"),
    role: nestedFirst(p, "role"),
    goal: nestedFirst(p, "goal"),
    status: typeof status === "string" && status ? status : "running",
    summary: nestedFirst(p, "summary"),
  };
}

function shownText(value: unknown): string {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

export const STEP_FAILED_TEXT = "The step failed.";

// What a step's error says: its text (or an error object's message); a bare `true`, which only
// flags the failure, gives the step's result when there is one, where the tool put its message.
export function stepErrorText(step: Pick<ToolStep, "error" | "result">): string | undefined {
  const { error } = step;
  if (error === undefined || error === null || error === false || error === "") return undefined;
  if (error === true) return shownText(step.result) || STEP_FAILED_TEXT;
  const message = asRecord(error).message;
  return typeof message === "string" && message ? message : shownText(error);
}

export const DEFAULT_RUN_ERROR = "An error occurred during execution.";

export function runErrorText(raw: unknown): string {
  const error = asRecord(raw).error;
  return typeof error === "string" && error ? error : DEFAULT_RUN_ERROR;
}

export function fullMessageOf(raw: unknown): string | undefined {
  const text = asRecord(raw).fullMessage;
  return typeof text === "string" ? text : undefined;
}
