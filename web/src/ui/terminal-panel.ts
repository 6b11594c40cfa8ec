import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import "@xterm/xterm/css/xterm.css";
import type { DesktopBridge } from "../bridge/desktop-bridge";
import { CLEAR_INPUT, CTRL_BACKSPACE_INPUT, PasteRepeatFilter, pasteInput, shiftEnterInput } from "../logic/paste";
import { terminalFolderFor } from "../logic/paths";
import { clear, h, type Screen } from "./dom";

const ACTIVATION_FIT_DELAYS_MS = [0, 50, 200];
const CREATION_FIT_DELAY_MS = 80;

interface Tab {
  sessionId: string;
  name: string;
  term: Terminal;
  fit: FitAddon;
  pane: HTMLElement;
}

// Terminal sessions in tabs, one shell each.
export class TerminalPanel implements Screen {
  readonly id = "terminal";
  readonly title = "Terminal";
  readonly root = h("div", { class: "screen terminal-screen", id: "terminal-screen" });
  private readonly tabBar = h("div", { class: "terminal-tabs", id: "terminal-tabs" });
  private readonly panes = h("div", { class: "terminal-panes" });
  private tabs: Tab[] = [];
  private active: Tab | undefined;
  private count = 0;
  private mounted = false;
  private renaming: Tab | undefined;
  private readonly pasteFilter = new PasteRepeatFilter();

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly activeVault: () => string | null,
  ) {
    this.root.append(this.tabBar, this.panes);
    bridge.terminal.onData((sessionId, data) => this.tabs.find((t) => t.sessionId === sessionId)?.term.write(data));
    window.addEventListener("resize", () => this.fitAll());
    this.renderTabs();
  }

  shown(): void {
    if (!this.mounted) {
      this.mounted = true;
      if (!this.tabs.length) void this.newSession();
    }
    if (this.active) this.activate(this.active);
  }

  async newSession(): Promise<void> {
    const sessionId = await this.bridge.terminal.createSession(terminalFolderFor(this.activeVault()));
    if (!sessionId) return;
    const term = new Terminal({
      cursorBlink: true,
      fontFamily: "'DejaVu Sans Mono', monospace",
      fontSize: 13,
      scrollback: 5000,
      theme: { background: "#111418" },
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    const pane = h("div", { class: "terminal-pane", "data-session": sessionId });
    const tab: Tab = { sessionId, name: `shell-${++this.count}`, term, fit, pane };
    this.panes.append(pane);
    term.open(pane);
    this.wireInput(tab);
    new ResizeObserver(() => this.fitTab(tab)).observe(pane);
    this.tabs.push(tab);
    this.activate(tab);
    setTimeout(() => this.fitTab(tab), CREATION_FIT_DELAY_MS);
  }

  private wireInput(tab: Tab): void {
    const { term, sessionId } = tab;
    const send = (data: string) => this.bridge.terminal.sendInput(sessionId, data);
    term.onData(send);
    term.attachCustomKeyEventHandler((e) => {
      const isPasteKey = (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "v";
      if (isPasteKey) return false;
      const special =
        (e.key === "Enter" && e.shiftKey) || (e.key === "Backspace" && e.ctrlKey) || (e.key.toLowerCase() === "k" && e.ctrlKey && !e.shiftKey);
      if (!special) return true;
      if (e.type !== "keydown") return false;
      e.preventDefault();
      if (e.key === "Enter") send(shiftEnterInput(textBeforeCursor(term)));
      else if (e.key === "Backspace") send(CTRL_BACKSPACE_INPUT);
      else {
        term.clear();
        send(CLEAR_INPUT);
      }
      return false;
    });
    tab.pane.addEventListener(
      "paste",
      (e) => {
        e.preventDefault();
        e.stopPropagation();
        const text = e.clipboardData?.getData("text/plain") ?? "";
        if (!text || !this.pasteFilter.accept(text)) return;
        send(pasteInput(text, term.modes.bracketedPasteMode));
      },
      true,
    );
  }

  private activate(tab: Tab): void {
    this.active = tab;
    for (const t of this.tabs) t.pane.classList.toggle("active", t === tab);
    this.renderTabs();
    tab.term.focus();
    for (const delay of ACTIVATION_FIT_DELAYS_MS) setTimeout(() => this.fitAll(), delay);
  }

  private async close(tab: Tab): Promise<void> {
    await this.bridge.terminal.killSession(tab.sessionId);
    tab.term.dispose();
    tab.pane.remove();
    this.tabs = this.tabs.filter((t) => t !== tab);
    if (this.active === tab) this.active = this.tabs.at(-1);
    if (this.active) this.activate(this.active);
    else this.renderTabs();
  }

  private fitAll(): void {
    this.tabs.forEach((tab) => this.fitTab(tab));
  }

  private fitTab(tab: Tab): void {
    if (!tab.pane.clientWidth || !tab.pane.clientHeight) return;
    try {
      tab.fit.fit();
    } catch {
      return;
    }
    this.bridge.terminal.resize(tab.sessionId, tab.term.cols, tab.term.rows);
  }

  private renderTabs(): void {
    clear(this.tabBar);
    for (const tab of this.tabs) {
      let label: HTMLElement;
      if (this.renaming === tab) {
        const input = h("input", { class: "tab-rename", value: tab.name }) as HTMLInputElement;
        const finish = (keep: boolean) => {
          if (this.renaming !== tab) return;
          this.renaming = undefined;
          const name = input.value.trim();
          if (keep && name) {
            tab.name = name;
            this.bridge.terminal.renameSession(tab.sessionId, name);
          }
          this.renderTabs();
        };
        input.addEventListener("keydown", (e) => {
          if (e.key === "Enter") finish(true);
          if (e.key === "Escape") finish(false);
        });
        input.addEventListener("blur", () => finish(true));
        queueMicrotask(() => input.select());
        label = input;
      } else {
        label = h("button", { class: "tab-title", onclick: () => this.activate(tab), ondblclick: () => ((this.renaming = tab), this.renderTabs()) }, tab.name);
      }
      this.tabBar.append(
        h(
          "div",
          { class: `terminal-tab${tab === this.active ? " active" : ""}`, "data-session": tab.sessionId },
          label,
          h("button", { class: "tab-close", title: "End session", onclick: () => this.close(tab) }, "×"),
        ),
      );
    }
    this.tabBar.append(h("button", { id: "terminal-new", title: "New terminal", onclick: () => this.newSession() }, "+"));
  }
}

function textBeforeCursor(term: Terminal): string {
  const buffer = term.buffer.active;
  return buffer.getLine(buffer.baseY + buffer.cursorY)?.translateToString(true, 0, buffer.cursorX) ?? "";
}
