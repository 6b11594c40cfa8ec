import type { DesktopBridge } from "../bridge/desktop-bridge";
import { AGENT_INSTALLED_CHECK, AGENT_STOP_COMMAND, RUNTIME_LOG, checkHealth, runtimeLogLastLine, startRuntime } from "../agent/runtime";
import { cryptoBytes, onboardingKey, rotationKey } from "../logic/gateway-key";
import {
  isInstalled,
  isWindowsUserAgent,
  pickRelease,
  readInstallOutcome,
  shellQuote,
  summaryLine,
  wslRetryCommand,
  type ReleaseAsset,
} from "../logic/install-results";
import { DEFAULT_AGENT_PORT } from "../logic/run-payload";
import { readTokens } from "../logic/tokens";
import { clear, h, type Screen } from "./dom";

interface Tool {
  id: string;
  name: string;
  check: string;
  install: string;
}

const TOOLS: Tool[] = [
  { id: "git", name: "Git", check: "command -v git", install: "sudo -n apt-get install -y git" },
  { id: "node", name: "Node.js", check: "command -v node", install: "sudo -n apt-get install -y nodejs" },
  { id: "npm", name: "npm", check: "command -v npm", install: "sudo -n apt-get install -y npm" },
  { id: "python", name: "Python 3", check: "command -v python3", install: "sudo -n apt-get install -y python3" },
  { id: "ripgrep", name: "ripgrep", check: "command -v rg", install: "sudo -n apt-get install -y ripgrep" },
  { id: "kragent", name: "Kestrune agent runtime", check: AGENT_INSTALLED_CHECK, install: "npm install -g @kestrune/kragent" },
];

const STEPS = ["System", "Developer tools", "Install", "Agent runtime", "Gateway", "AI providers", "Report"] as const;
type ToolState = "checking" | "installed" | "missing" | "installing" | "failed";

// The install assistant: checks and installs developer tools, sets up the agent gateway.
export class InstallAssistant implements Screen {
  readonly id = "installer";
  readonly title = "Install";
  readonly root = h("div", { class: "screen installer-screen", id: "installer-screen" });
  private readonly stepBar = h("ol", { class: "steps", id: "installer-steps" });
  private readonly panel = h("div", { class: "step-panel" });
  private readonly log = h("pre", { class: "install-log", id: "installer-log" });
  private step = 1;
  private states = new Map<string, ToolState>();
  private diagnostics: Record<string, unknown> | undefined;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly userAgent: string,
    private readonly releases: () => Promise<ReleaseAsset[]>,
    private readonly health = checkHealth,
  ) {
    this.root.append(h("h2", {}, "Install assistant"), this.stepBar, this.panel, h("h3", {}, "Log"), this.log);
    void this.load();
  }

  private async load(): Promise<void> {
    this.render();
    this.diagnostics = (await this.bridge.installer.getDiagnostics()) ?? undefined;
    await this.checkAll();
  }

  async checkAll(): Promise<void> {
    await Promise.all(TOOLS.map((tool) => this.check(tool)));
  }

  private async check(tool: Tool): Promise<boolean> {
    this.setState(tool, "checking");
    const result = await this.bridge.installer.checkCommand(tool.check);
    const installed = isInstalled(result);
    const outcome = readInstallOutcome(result);
    this.logLine(tool.id, `${tool.check}: ${installed ? "found" : "not found"}${outcome.output ? ` (${outcome.output})` : ""}`);
    this.setState(tool, installed ? "installed" : "missing");
    return installed;
  }

  private async install(tool: Tool, command = tool.install): Promise<void> {
    this.setState(tool, "installing");
    this.logLine(tool.id, `$ ${command}`);
    const outcome = readInstallOutcome(await this.bridge.installer.runInstall(command));
    for (const line of [outcome.output, outcome.error].join("\n").split("\n").filter(Boolean)) this.logLine(tool.id, line);
    this.logLine(tool.id, summaryLine(outcome));
    if (!(await this.check(tool))) this.setState(tool, "failed");
  }

  // Runs a command; on Windows a failure is tried once more inside WSL. Both outcomes are logged.
  private async runWithRetry(id: string, command: string): Promise<boolean> {
    const first = readInstallOutcome(await this.bridge.installer.runInstall(command));
    this.logLine(id, summaryLine(first));
    if (first.success || !isWindowsUserAgent(this.userAgent)) return first.success;
    const retry = readInstallOutcome(await this.bridge.installer.runInstall(wslRetryCommand(command)));
    this.logLine(id, `wsl: ${summaryLine(retry)}`);
    return retry.success;
  }

  private async installAgent(): Promise<void> {
    const tool = TOOLS.find((t) => t.id === "kragent")!;
    const asset = pickRelease(await this.releases().catch(() => []), this.diagnostics);
    const command = asset
      ? `mkdir -p "$HOME/.kragent/bin" && curl -fsSL ${shellQuote(asset.url)} | tar -xz -C "$HOME/.kragent/bin"`
      : tool.install;
    this.logLine(tool.id, asset ? `release ${asset.name}` : "no release for this machine, using the default install");
    await this.install(tool, command);
  }

  private async onboard(): Promise<void> {
    const key = onboardingKey(cryptoBytes);
    await this.bridge.gateway.setKey(key);
    await this.bridge.gateway.setPort(DEFAULT_AGENT_PORT);
    this.logLine("gateway", `new gateway key stored, port ${DEFAULT_AGENT_PORT}`);
    await this.startAgentRuntime(DEFAULT_AGENT_PORT);
    this.render();
  }

  // The runtime has started once it answers, as the chat page checks it: the start command
  // itself only launches it in the background. When it does not answer, its log's last line
  // says why.
  private async startAgentRuntime(port: number): Promise<void> {
    if (await this.health(port)) {
      this.logLine("gateway", `the agent runtime already answers on port ${port}`);
      return;
    }
    this.logLine("gateway", `starting the agent runtime on port ${port}`);
    const { launch, up } = await startRuntime(this.bridge, port, this.health);
    if (up) {
      this.logLine("gateway", `the agent runtime started: it answers on port ${port}`);
      return;
    }
    if (!launch.success) {
      this.logLine("gateway", `the start command ${summaryLine(launch)}${launch.error ? `: ${launch.error}` : ""}`);
    }
    this.logLine("gateway", `the agent runtime did not start: nothing answers on port ${port}`);
    const last = await runtimeLogLastLine(this.bridge);
    this.logLine("gateway", last ? `last line of ${RUNTIME_LOG}: ${last}` : `${RUNTIME_LOG} holds nothing`);
  }

  private async rotateKey(): Promise<void> {
    await this.bridge.gateway.setKey(rotationKey(Math.random, Date.now()));
    this.logLine("gateway", "gateway key rotated");
    this.render();
  }

  private async storeProviderKey(provider: string, key: string): Promise<void> {
    if (!key.trim()) return;
    const entry = JSON.stringify({ provider, apiKey: key.trim() });
    const command = `mkdir -p "$HOME/.kragent/providers" && umask 077 && printf '%s' ${shellQuote(entry)} > "$HOME/.kragent/providers/${provider}.json"`;
    this.logLine("providers", `storing the ${provider} key`);
    await this.runWithRetry("providers", command);
  }

  private async copyReport(): Promise<void> {
    const d = this.diagnostics ?? {};
    const report = ["platform", "arch", "osRelease", "shell", "homeDir", "pathEnv", "timestamp"]
      .map((key) => `${key}: ${d[key] ?? "(not reported)"}`)
      .concat(TOOLS.map((t) => `${t.id}: ${this.states.get(t.id) ?? "unknown"}`));
    try {
      await navigator.clipboard.writeText(report.join("\n"));
      this.logLine("report", "debug report copied");
    } catch {
      this.logLine("report", "the clipboard is not available; the report is shown below");
    }
    for (const line of report) this.logLine("report", line);
  }

  private logLine(id: string, text: string): void {
    const line = `[${id}] ${text}`;
    this.log.textContent += line + "\n";
    void this.bridge.installer.writeLog(line);
  }

  private setState(tool: Tool, state: ToolState): void {
    this.states.set(tool.id, state);
    this.render();
  }

  private render(): void {
    clear(this.stepBar);
    STEPS.forEach((name, index) =>
      this.stepBar.append(
        h("li", { class: index + 1 === this.step ? "active" : undefined }, h("button", { "data-step": index + 1, onclick: () => ((this.step = index + 1), this.render()) }, `${index + 1}. ${name}`)),
      ),
    );
    clear(this.panel);
    this.panel.append(this.renderStep());
  }

  private toolList(withInstall: boolean): HTMLElement {
    return h(
      "ul",
      { class: "tool-list", id: withInstall ? "installer-install-list" : "installer-tools" },
      ...TOOLS.map((tool) => {
        const state = this.states.get(tool.id) ?? "checking";
        return h(
          "li",
          { "data-tool": tool.id, "data-state": state },
          h("span", { class: "tool-name" }, tool.name),
          h("span", { class: `badge ${state === "installed" ? "ok" : state === "checking" || state === "installing" ? "" : "warn"}` }, state),
          withInstall && (state === "missing" || state === "failed") ? h("button", { onclick: () => this.install(tool) }, "Install") : null,
        );
      }),
    );
  }

  private renderStep(): HTMLElement {
    const d = this.diagnostics ?? {};
    switch (this.step) {
      case 1:
        return h(
          "dl",
          { class: "diagnostics", id: "installer-diagnostics" },
          ...["platform", "arch", "homeDir", "pathEnv"].flatMap((key) => [h("dt", {}, key), h("dd", {}, String(d[key] ?? "…"))]),
        );
      case 2:
        return h("div", {}, this.toolList(false), h("button", { id: "installer-recheck", onclick: () => this.checkAll() }, "Check again"));
      case 3: {
        const missing = TOOLS.filter((t) => t.id !== "kragent" && this.states.get(t.id) === "missing");
        return h("div", {}, this.toolList(true), h("button", { disabled: !missing.length, onclick: async () => { for (const t of missing) await this.install(t); } }, "Install all missing"));
      }
      case 4:
        return h("div", {}, h("p", {}, `Agent runtime: ${this.states.get("kragent") ?? "checking"}`), h("button", { id: "installer-agent", onclick: () => this.installAgent() }, "Install the agent runtime"));
      case 5:
        return h(
          "div",
          {},
          h("p", {}, "Create the gateway key the agent runtime accepts, and use port 8650."),
          h("button", { id: "installer-onboard", class: "primary", onclick: () => this.onboard() }, "Set up the gateway"),
          h("button", { onclick: () => this.rotateKey() }, "Rotate the key"),
          h("button", { onclick: async () => this.logLine("account", (readTokens(await this.bridge.auth.getTokens()) ? "signed in" : "not signed in")) }, "Check sign-in"),
        );
      case 6: {
        const provider = h("select", {}, h("option", { value: "openai" }, "OpenAI"), h("option", { value: "anthropic" }, "Anthropic"), h("option", { value: "google" }, "Google")) as HTMLSelectElement;
        const key = h("input", { type: "password", placeholder: "API key" }) as HTMLInputElement;
        return h(
          "div",
          {},
          provider,
          key,
          h("button", { onclick: () => this.storeProviderKey(provider.value, key.value).then(() => (key.value = "")) }, "Store key"),
          h("button", { onclick: () => this.runWithRetry("kragent", AGENT_STOP_COMMAND) }, "Stop the agent runtime"),
        );
      }
      default:
        return h("div", {}, h("button", { id: "installer-report", onclick: () => this.copyReport() }, "Copy debug report"));
    }
  }
}
