import type { DesktopBridge } from "../bridge/desktop-bridge";
import { AgentRunner, DESKTOP_PROMPT_EVENT, type RunState } from "../agent/runner";
import { QUICK_HEALTH_TIMEOUT_MS, checkHealth } from "../agent/runtime";
import { runPort, type AgentPrompt } from "../logic/run-payload";
import { clear, h, type Screen } from "./dom";

interface ChatMessage {
  role: "user" | "assistant";
  text: string;
  runChat?: string;
}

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
  private readonly stopButton = h("button", { id: "agent-stop", class: "danger", disabled: true }, "Stop");
  private history: ChatMessage[] = [];
  private chatId = newChatId();

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly runner: AgentRunner,
  ) {
    const send = h("button", { id: "agent-send", class: "primary" }, "Send");
    send.addEventListener("click", () => this.submit());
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
      if (run.chatId === this.chatId) this.render();
    });
    window.addEventListener(DESKTOP_PROMPT_EVENT, (e) => {
      const prompt = (e as CustomEvent<AgentPrompt>).detail;
      if (prompt?.chat_id && typeof prompt.input === "string") void this.runner.start(prompt);
    });
    this.render();
  }

  async shown(): Promise<void> {
    const provider = this.providerValue();
    const port = runPort(provider, await this.bridge.gateway.getPort());
    const up = await checkHealth(port, QUICK_HEALTH_TIMEOUT_MS);
    this.health.textContent = up ? `runtime up on ${port}` : `runtime down on ${port}`;
    this.health.className = `badge ${up ? "ok" : "warn"}`;
  }

  private providerValue(): string | undefined {
    return this.provider.value === "kragent" ? "kragent" : this.provider.value;
  }

  private newChat(): void {
    this.chatId = newChatId();
    this.history = [];
    this.render();
  }

  // The chat page hands a prompt over for local execution as a window event.
  private async submit(): Promise<void> {
    const text = this.input.value.trim();
    if (!text) return;
    this.input.value = "";
    this.history.push({ role: "user", text }, { role: "assistant", text: "", runChat: this.chatId });
    const gatewayKey = await this.bridge.gateway.getKey();
    const prompt: AgentPrompt = {
      chat_id: this.chatId,
      input: text,
      user_message_id: `msg_${Date.now()}`,
      model: this.model.value.trim() || undefined,
      provider: this.providerValue(),
      gateway_key: gatewayKey,
      session_id: this.chatId,
    };
    window.dispatchEvent(new CustomEvent(DESKTOP_PROMPT_EVENT, { detail: prompt }));
    this.render();
  }

  private render(): void {
    clear(this.messages);
    const run = this.runner.runs.get(this.chatId);
    const lastAssistant = this.history.findLastIndex((m) => m.role === "assistant");
    this.history.forEach((message, index) => {
      if (index === lastAssistant && run) return this.messages.append(renderRun(run));
      this.messages.append(h("div", { class: `message ${message.role}` }, h("div", { class: "text" }, message.text)));
    });
    if (!this.history.length) this.messages.append(h("p", { class: "empty" }, "Runs go to the agent runtime on this machine."));
    this.stopButton.disabled = !run || run.status !== "streaming";
    // Keep finished answers in the history when the next prompt starts.
    if (run && run.status !== "streaming" && run.status !== "checking" && lastAssistant >= 0) this.history[lastAssistant].text = run.text || run.notice || "";
  }
}

function renderRun(run: RunState): HTMLElement {
  const steps = [...run.steps.values()].map((step) =>
    h(
      "li",
      { class: `tool-step ${step.status}`, "data-step": step.stepId },
      h("span", { class: "step-tool" }, step.tool),
      h("span", { class: "step-status" }, step.status),
      h("span", { class: "step-preview" }, preview(step.preview)),
      step.result !== undefined && step.result !== null ? h("pre", { class: "step-result" }, preview(step.result)) : null,
    ),
  );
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
