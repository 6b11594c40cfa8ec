// The run request the page hands to the native side for one agent prompt.

export const DEFAULT_AGENT_PORT = 8650;
export const DEVICE_PID = 1024;

export interface AgentPrompt {
  chat_id: string;
  run_id?: string;
  session_id?: string;
  input: string;
  user_message_id?: string;
  model?: string;
  profile?: string;
  agent_id?: string;
  instructions?: string;
  provider?: string;
  gateway_key?: string;
  ui_context?: unknown;
}

export interface RunContext {
  accessToken?: string;
  apiBase: string;
  user?: { id?: string; name?: string; email?: string };
  organization?: { id?: string; name?: string };
  now: number;
  port: number;
}

export interface RunPayload {
  chat_id: string;
  run_id: string;
  url: string;
  headers: Record<string, string>;
  body: Record<string, unknown>;
  actualSessionId: string;
  access_token: string | null;
  syncUrl: string;
  device_pid: number;
}

// The local runtime's own providers always use the default port; others use the configured one.
export function runPort(provider: string | undefined, configuredPort: unknown): number {
  if (provider === undefined || provider === "" || provider === "kestrune" || provider === "kragent") {
    return DEFAULT_AGENT_PORT;
  }
  return portOrDefault(configuredPort);
}

export function portOrDefault(port: unknown): number {
  return typeof port === "number" && port > 0 ? port : DEFAULT_AGENT_PORT;
}

function withoutEmpty(record: Record<string, unknown>): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) {
    if (value !== undefined && value !== null) kept[key] = value;
  }
  return kept;
}

export function buildRunPayload(prompt: AgentPrompt, context: RunContext): RunPayload {
  const runId = prompt.run_id || `run_${context.now}`;
  const accessToken = context.accessToken ?? "";
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    Authorization: `Bearer ${prompt.gateway_key ?? ""}`,
    "X-Kestrune-Token": accessToken,
    "X-Kestrune-Api-Url": context.apiBase,
  };
  if ((prompt.provider === "kragent" || prompt.provider === "corvid") && prompt.session_id) {
    headers["X-KRAgent-Session-Id"] = prompt.session_id;
    headers["X-Corvid-Session-Id"] = prompt.session_id;
  }
  const userContext = withoutEmpty({
    access_token: context.accessToken,
    sync_url: context.apiBase,
    user_id: context.user?.id,
    user_name: context.user?.name,
    user_email: context.user?.email,
    organization_id: context.organization?.id,
    organization_name: context.organization?.name,
    timestamp: new Date(context.now).toISOString(),
    ui_context: prompt.ui_context,
  });
  const body = withoutEmpty({
    chat_id: prompt.chat_id,
    run_id: runId,
    input: prompt.input,
    user_message_id: prompt.user_message_id,
    model: prompt.model,
    profile: prompt.profile,
    agent_id: prompt.agent_id,
    session_id: prompt.session_id,
    instructions: prompt.instructions,
    kestrune_token: context.accessToken,
    kestrune_base_url: context.apiBase,
    user_context: userContext,
  });
  return {
    chat_id: prompt.chat_id,
    run_id: runId,
    url: `http://127.0.0.1:${context.port}/v1/runs`,
    headers,
    body,
    actualSessionId: prompt.session_id || prompt.chat_id,
    access_token: context.accessToken ?? null,
    syncUrl: context.apiBase,
    device_pid: DEVICE_PID,
  };
}
