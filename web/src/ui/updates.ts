import type { DesktopBridge } from "../bridge/desktop-bridge";
import { UpdateSchedule } from "../logic/update-schedule";
import { h } from "./dom";

// The header's version and update status: checks on a schedule, installs what it finds.
export class UpdateStatus {
  readonly root = h("div", { class: "update-status", id: "update-status" });
  private readonly version = h("span", { id: "app-version" });
  private readonly state = h("span", { id: "update-state" });
  private checking = false;

  constructor(private readonly bridge: DesktopBridge) {
    this.root.append(this.version, this.state);
    void bridge.updater.getVersion().then((v) => (this.version.textContent = `v${v}`));
    const schedule = new UpdateSchedule(() => void this.check(), {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      setInterval: (fn, ms) => setInterval(fn, ms),
      now: () => Date.now(),
    });
    // A window driven by WebDriver (tests, benchmarks) reaches no update server.
    if (navigator.webdriver) return;
    schedule.start();
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible") schedule.becameVisible();
    });
  }

  private async check(): Promise<void> {
    if (this.checking) return;
    this.checking = true;
    try {
      const result = await this.bridge.updater.checkForUpdates((progress) => {
        const percent = progress.percent;
        this.state.textContent = percent === undefined ? `Downloading… ${progress.received} bytes` : `Downloading… ${percent}%`;
      });
      if (!result.available) {
        this.state.textContent = "";
        return;
      }
      this.state.textContent = result.installed ? `Version ${String(result.version ?? "")} is ready. ` : "The update could not be installed.";
      if (result.installed) this.state.append(h("button", { id: "update-restart", onclick: () => this.bridge.updater.quitAndInstall() }, "Restart"));
    } finally {
      this.checking = false;
    }
  }
}
