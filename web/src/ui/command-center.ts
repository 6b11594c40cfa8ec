import type { DesktopBridge } from "../bridge/desktop-bridge";
import { QUICK_HEALTH_TIMEOUT_MS, checkHealth } from "../agent/runtime";
import { portOrDefault } from "../logic/run-payload";
import { serverUrl, type ListeningServer } from "../logic/ports";
import { clear, h, type Screen } from "./dom";

export const PORTS_POLL_MS = 3000;

// The local servers listening on TCP ports, listed again every 3 s while shown.
export class CommandCenter implements Screen {
  readonly id = "ports";
  readonly title = "Command center";
  readonly root = h("div", { class: "screen ports-screen", id: "ports-screen" });
  private readonly body = h("tbody", { id: "ports-list" });
  private readonly runtime = h("span", { class: "badge", id: "ports-runtime" }, "…");
  private timer: ReturnType<typeof setInterval> | undefined;
  private servers: ListeningServer[] = [];

  constructor(private readonly bridge: DesktopBridge) {
    this.root.append(
      h("div", { class: "ports-bar" }, h("h2", {}, "Command center"), h("span", {}, "Agent runtime: "), this.runtime),
      h(
        "table",
        { class: "ports-table" },
        h("thead", {}, h("tr", {}, ...["Port", "Name", "Framework", "PID", "Command", ""].map((t) => h("th", {}, t)))),
        this.body,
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

  private async checkRuntime(): Promise<void> {
    const port = portOrDefault(await this.bridge.gateway.getPort());
    const up = await checkHealth(port, QUICK_HEALTH_TIMEOUT_MS);
    this.runtime.textContent = up ? `running on ${port}` : `not running on ${port}`;
    this.runtime.className = `badge ${up ? "ok" : "warn"}`;
  }

  private async refresh(): Promise<void> {
    this.servers = await this.bridge.ports.list();
    this.render();
  }

  private async stop(server: ListeningServer): Promise<void> {
    await this.bridge.ports.stop(server.pid, server.port);
    await this.refresh();
  }

  private render(): void {
    clear(this.body);
    if (!this.servers.length) {
      this.body.append(h("tr", {}, h("td", { colspan: 6, class: "empty" }, "No local server is listening.")));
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
          h("td", { class: "command", title: server.command }, server.command),
          h(
            "td",
            { class: "actions" },
            h("button", { class: "port-open", onclick: () => this.bridge.ports.openExternal(serverUrl(server)) }, "Open"),
            h("button", { class: "port-stop danger", onclick: () => this.stop(server) }, "Stop"),
          ),
        ),
      );
    }
  }
}
