import type { DesktopBridge } from "../bridge/desktop-bridge";
import { QUICK_HEALTH_TIMEOUT_MS, ensureRuntime, runtimeBadge } from "../agent/runtime";
import { portOrDefault } from "../logic/run-payload";
import { serverUrl, type ListeningServer } from "../logic/ports";
import { ask } from "./dialog";
import { clear, h, type Screen } from "./dom";

const COLUMNS = ["Port", "Name", "Framework", "PID", "Address", "Status", "Command", "Id", ""];

export const PORTS_POLL_MS = 3000;

// The local servers listening on TCP ports, listed again every 3 s while shown.
export class CommandCenter implements Screen {
  readonly id = "ports";
  readonly title = "Command center";
  readonly root = h("div", { class: "screen ports-screen", id: "ports-screen" });
  private readonly body = h("tbody", { id: "ports-list" });
  private readonly runtime = h("span", { class: "badge", id: "ports-runtime" }, "…");
  private readonly message = h("p", { class: "ports-message", id: "ports-message", role: "status" });
  private timer: ReturnType<typeof setInterval> | undefined;
  private servers: ListeningServer[] = [];

  constructor(private readonly bridge: DesktopBridge) {
    this.root.append(
      h("div", { class: "ports-bar" }, h("h2", {}, "Command center"), h("span", {}, "Agent runtime: "), this.runtime),
      this.message,
      h(
        "div",
        { class: "ports-scroll" },
        h("table", { class: "ports-table" }, h("thead", {}, h("tr", {}, ...COLUMNS.map((t) => h("th", {}, t)))), this.body),
      ),
    );
  }

  shown(): void {
    void this.refresh();
    void this.checkRuntime();
    this.timer ??= setInterval(() => void this.refresh(), PORTS_POLL_MS);
  }

  hidden(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }

  // A runtime that is down is started when it is installed.
  private async checkRuntime(): Promise<void> {
    const port = portOrDefault(await this.bridge.gateway.getPort());
    const show = (state: Parameters<typeof runtimeBadge>[0]) => {
      const badge = runtimeBadge(state, port);
      this.runtime.textContent = badge.text;
      this.runtime.className = `badge ${badge.tone}`;
    };
    show("checking");
    show(await ensureRuntime(this.bridge, port, { firstTimeoutMs: QUICK_HEALTH_TIMEOUT_MS, onStarting: () => show("starting") }));
  }

  private async refresh(): Promise<void> {
    this.servers = await this.bridge.ports.list();
    this.render();
  }

  // Stopping kills the process at once, so the user says so first.
  private async stop(server: ListeningServer): Promise<void> {
    const confirmed = await ask({
      title: `Stop ${server.name || "the server"} on port ${server.port}?`,
      details: [`Process ${server.pid} is ended at once, without a chance to save its work.`, server.command],
      choices: [
        { label: "Stop it", value: true, id: "port-stop-confirm", kind: "danger" },
        { label: "Cancel", value: false, id: "port-stop-cancel", focused: true },
      ],
      dismissed: false,
    });
    if (!confirmed) return;
    const stopped = await this.bridge.ports.stop(server.pid, server.port);
    this.message.textContent = stopped ? "" : `Could not stop process ${server.pid} on port ${server.port}.`;
    await this.refresh();
  }

  private async open(server: ListeningServer): Promise<void> {
    const url = serverUrl(server);
    const opened = await this.bridge.ports.openExternal(url);
    this.message.textContent = opened ? "" : `Could not open ${url}.`;
  }

  private render(): void {
    clear(this.body);
    if (!this.servers.length) {
      this.body.append(h("tr", {}, h("td", { colspan: COLUMNS.length, class: "empty" }, "No local server is listening.")));
      return;
    }
    for (const server of this.servers) {
      this.body.append(
        h(
          "tr",
          { "data-port": server.port, "data-pid": server.pid },
          h("td", {}, String(server.port)),
          h("td", {}, server.name),
          h("td", {}, server.framework ?? ""),
          h("td", {}, String(server.pid)),
          h("td", { class: "url" }, serverUrl(server)),
          h("td", {}, server.status ?? ""),
          h("td", { class: "command", title: server.command }, server.command),
          h("td", { class: "id", title: server.id }, server.id ?? ""),
          h(
            "td",
            { class: "actions" },
            h("button", { class: "port-open", onclick: () => this.open(server) }, "Open"),
            stopButton(server, () => this.stop(server)),
          ),
        ),
      );
    }
  }
}

// A listener whose process could not be read (another user's) is listed with pid 0, which no
// stop can reach: its Stop stays disabled and says why.
function stopButton(server: ListeningServer, stop: () => void): HTMLElement {
  if (server.pid === 0)
    return h("button", { class: "port-stop danger", disabled: true, title: "Its process belongs to another user." }, "Stop");
  return h("button", { class: "port-stop danger", onclick: stop }, "Stop");
}
