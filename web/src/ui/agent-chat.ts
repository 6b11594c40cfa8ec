import type { DesktopBridge } from "../bridge/desktop-bridge";
import type { GatewayKeyWatch } from "../agent/gateway-key";
import { AgentRunner, DESKTOP_PROMPT_EVENT, type RunState } from "../agent/runner";
import { QUICK_HEALTH_TIMEOUT_MS, ensureRuntime, runtimeBadge } from "../agent/runtime";
import { stepErrorText } from "../logic/agent-events";
import { runPort, type AgentPrompt } from "../logic/run-payload";
import { showsItsEnd } from "../logic/scroll";
import { clear, h, type Screen } from "./dom";

// One entry of the chat: the user's prompt, or the run that answered it (kept with its tool
// steps once it has ended).
type ChatMessage = { role: "user"; text: string } | { role: "assistant"; run?: RunState };

function preview(value: unknown): string {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

// Agent chat on the local runtime: prompts go out through the runner, answers stream back.
export class AgentChat implements Screen {
  readonly id = "agent";
  readonly title = "Agent";
  readonly root = h("div", { class: "screen agent-screen", id: "agent-screen" });
  private readonly health = h("span", { class: "badge", id: "agent-health" }, "…");
  private readonly provider = h(
    "select",
    { id: "agent-provider" },
    h("option", { value: "kragent" }, "Kestrune agent (local)"),
    h("option", { value: "gateway" }, "Agent gateway (configured port)"),
  ) as HTMLSelectElement;
  private readonly model = h("input", { id: "agent-model", placeholder: "Model (optional)" }) as HTMLInputElement;
  private readonly messages = h("div", { class: "agent-messages", id: "agent-messages" });
  private readonly input = h("textarea", { id: "agent-input", placeholder: "Ask the agent…", rows: 3 }) as HTMLTextAreaElement;
  private readonly sendButton = h("button", { id: "agent-send", class: "primary" }, "Send");
  private readonly stopButton = h("button", { id: "agent-stop", class: "danger", disabled: true }, "Stop");
  private history: ChatMessage[] = [];
  private chatId = newChatId();
  // Set from the moment a prompt is taken until its run has started.
  private sending = false;
  private healthCheck = 0;
  // The user's own prompt is shown however far up the chat was scrolled.
  private followNext = false;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly runner: AgentRunner,
    private readonly gatewayKey: GatewayKeyWatch,
  ) {
    const send = this.sendButton;
    send.addEventListener("click", () => this.submit());
    this.provider.addEventListener("change", () => void this.refreshHealth());
    this.input.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.shiftKey) {
        e.preventDefault();
        this.submit();
      }
    });
    this.stopButton.addEventListener("click", () => void this.runner.stop(this.chatId));
    this.root.append(
      h(
        "div",
        { class: "agent-bar" },
        h("h2", {}, "Agent chat"),
        this.health,
        this.provider,
        this.model,
        h("button", { id: "agent-new-chat", onclick: () => this.newChat() }, "New chat"),
      ),
      this.messages,
      h("div", { class: "agent-compose" }, this.input, h("div", { class: "agent-actions" }, send, this.stopButton)),
    );
    runner.onUpdate((run) => {
      if (run.chatId !== this.chatId) return;
      const last = this.history.at(-1);
      if (last?.role === "assistant" && !last.run) last.run = run;
      this.render();
    });
    this.render();
  }

  shown(): void {
    void this.refreshHealth();
  }

  // The badge follows the runtime of the chosen provider; a runtime that is down is started
  // when it is installed.
  private async refreshHealth(): Promise<void> {
    const check = ++this.healthCheck;
    const show = (state: Parameters<typeof runtimeBadge>[0], port: number) => {
      if (check !== this.healthCheck) return;
      const badge = runtimeBadge(state, port);
      this.health.textContent = badge.text;
      this.health.className = `badge ${badge.tone}`;
    };
    const port = runPort(this.providerValue(), await this.bridge.gateway.getPort());
    show("checking", port);
    const state = await ensureRuntime(this.bridge, port, {
      firstTimeoutMs: QUICK_HEALTH_TIMEOUT_MS,
      onStarting: () => show("starting", port),
    });
    show(state, port);
  }

  private providerValue(): string | undefined {
    return this.provider.value === "kragent" ? "kragent" : this.provider.value;
  }

  private busy(): boolean {
    return this.sending || this.runner.isActive(this.chatId);
  }

  private newChat(): void {
    this.chatId = newChatId();
    this.history = [];
    this.render();
  }

  // The chat page hands a prompt over for local execution as a window event. While a run of
  // this chat is going, nothing more is sent.
  private async submit(): Promise<void> {
    const text = this.input.value.trim();
    if (!text || this.busy()) return;
    this.sending = true;
    this.input.value = "";
    this.history.push({ role: "user", text }, { role: "assistant" });
    this.followNext = true;
    this.render();
    try {
      const prompt: AgentPrompt = {
        chat_id: this.chatId,
        input: text,
        user_message_id: `msg_${Date.now()}`,
        model: this.model.value.trim() || undefined,
        provider: this.providerValue(),
        gateway_key: await this.gatewayKey.current(),
        session_id: this.chatId,
      };
      window.dispatchEvent(new CustomEvent(DESKTOP_PROMPT_EVENT, { detail: prompt }));
    } finally {
      this.sending = false;
      this.render();
    }
  }

  private render(): void {
    // The chat follows new messages while it shows its end; scrolled up, it stays in place.
    const follow = this.followNext || showsItsEnd(this.messages);
    const scrolledTo = this.messages.scrollTop;
    this.followNext = false;
    clear(this.messages);
    for (const message of this.history) {
      if (message.role === "user") this.messages.append(h("div", { class: "message user" }, h("div", { class: "text" }, message.text)));
      else this.messages.append(message.run ? renderRun(message.run) : h("div", { class: "message assistant" }, h("div", { class: "text" }, "…")));
    }
    if (!this.history.length) this.messages.append(h("p", { class: "empty" }, "Runs go to the agent runtime on this machine."));
    this.messages.scrollTop = follow ? this.messages.scrollHeight : scrolledTo;
    const run = this.runner.runs.get(this.chatId);
    const busy = this.busy();
    this.sendButton.disabled = busy;
    this.sendButton.title = busy ? "The agent is still answering; stop it or wait for the answer." : "";
    this.stopButton.disabled = !run || run.status !== "streaming";
  }
}

function renderRun(run: RunState): HTMLElement {
  const steps = [...run.steps.values()].map((step) => {
    const error = stepErrorText(step);
    // A failure flagged with a bare `true` shows the result as its error text, once.
    const result = step.error === true ? undefined : step.result;
    return h(
      "li",
      { class: `tool-step ${step.status}`, "data-step": step.stepId },
      h("span", { class: "step-tool" }, step.tool),
      h("span", { class: "step-status" }, step.status),
      h("span", { class: "step-preview" }, preview(step.preview)),
      result !== undefined && result !== null ? h("pre", { class: "step-result" }, preview(result)) : null,
      error ? h("pre", { class: "step-error" }, error) : null,
    );
  });
  const subagents = [...run.subagents.values()].map((s) =>
    h("li", { class: "subagent", "data-run": s.runId }, `${preview(s.role) || "agent"}: ${preview(s.goal)} — ${s.status}${s.summary ? ` (${preview(s.summary)})` : ""}`),
  );
  return h(
    "div",
    { class: `message assistant run-${run.status}`, "data-chat": run.chatId, "data-status": run.status },
    steps.length ? h("ul", { class: "tool-steps" }, ...steps) : null,
    subagents.length ? h("ul", { class: "subagents" }, ...subagents) : null,
    h("div", { class: "text" }, run.text || (run.status === "checking" ? "Checking the agent runtime…" : "")),
    run.notice ? h("div", { class: "notice" }, run.notice) : null,
  );
}

function newChatId(): string {
  return `chat_${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
}
