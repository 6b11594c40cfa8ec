import type { Terminal } from "@xterm/xterm";
import type { FitAddon } from "@xterm/addon-fit";
import type { DesktopBridge } from "../bridge/desktop-bridge";
import type { CursorBlinkPause } from "../logic/cursor-blink";
import { CTRL_BACKSPACE_INPUT, PasteRepeatFilter, pasteInput, shiftEnterInput } from "../logic/paste";
import { lastSegment, terminalFolderFor } from "../logic/paths";
import { append, clear, h, type Screen } from "./dom";

const ACTIVATION_FIT_DELAYS_MS = [0, 50, 200];
const CREATION_FIT_DELAY_MS = 80;
// After a line end or Ctrl+D (when a shell may end) the session is asked, with empty input,
// whether its shell still takes input.
const LIVENESS_PROBE_DELAY_MS = 400;

interface Tab {
  sessionId: string;
  name: string;
  term: Terminal;
  fit: FitAddon;
  blink: CursorBlinkPause;
  pane: HTMLElement;
  ended: boolean;
  probe?: ReturnType<typeof setTimeout>;
}

// Terminal sessions in tabs, one shell each.
export class TerminalPanel implements Screen {
  readonly id = "terminal";
  readonly title = "Terminal";
  readonly root = h("div", { class: "screen terminal-screen", id: "terminal-screen" });
  private readonly tabBar = h("div", { class: "terminal-tabs", id: "terminal-tabs" });
  private readonly panes = h("div", { class: "terminal-panes" });
  private readonly empty = h("div", { class: "terminal-empty", id: "terminal-empty" });
  private tabs: Tab[] = [];
  private active: Tab | undefined;
  private count = 0;
  private mounted = false;
  private renaming: Tab | undefined;
  private notice = "";
  private readonly pasteFilter = new PasteRepeatFilter();

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly activeVault: () => string | null,
  ) {
    this.root.append(this.tabBar, this.panes, this.empty);
    // The session's output is taken once the emulator has processed it, so the emulator never
    // holds more than a bounded backlog.
    bridge.terminal.onData((sessionId, data) => {
      const tab = this.tabs.find((t) => t.sessionId === sessionId);
      if (tab) return new Promise<void>((processed) => tab.term.write(data, processed));
    });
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
    const folder = terminalFolderFor(this.activeVault());
    const [view, sessionId] = await Promise.all([import("./terminal-view"), this.bridge.terminal.createSession(folder)]);
    if (!sessionId) {
      this.notice = "The shell could not be started.";
      return this.renderTabs();
    }
    this.notice = "";
    const pane = h("div", { class: "terminal-pane", "data-session": sessionId });
    this.panes.append(pane);
    const { term, fit, blink } = view.openTerminal(pane);
    const tab: Tab = { sessionId, name: `shell-${++this.count}`, term, fit, blink, pane, ended: false };
    this.wireInput(tab);
    new ResizeObserver(() => this.fitTab(tab)).observe(pane);
    this.tabs.push(tab);
    this.activate(tab);
    setTimeout(() => this.fitTab(tab), CREATION_FIT_DELAY_MS);
  }

  private wireInput(tab: Tab): void {
    const { term } = tab;
    const send = (data: string) => this.send(tab, data);
    term.onData(send);
    term.attachCustomKeyEventHandler((e) => {
      const key = e.key.toLowerCase();
      const isPasteKey = (e.ctrlKey || e.metaKey) && key === "v";
      if (isPasteKey) return false;
      // Ctrl+Shift+C copies the selection, as in every terminal of the desktop; the shell gets
      // nothing.
      if (e.ctrlKey && e.shiftKey && key === "c") {
        if (e.type === "keydown" && term.hasSelection()) {
          e.preventDefault();
          navigator.clipboard?.writeText(term.getSelection()).catch(() => {});
        }
        return false;
      }
      const special = (e.key === "Enter" && e.shiftKey) || (e.key === "Backspace" && e.ctrlKey) || (key === "k" && e.ctrlKey && !e.shiftKey);
      if (!special) return true;
      if (e.type !== "keydown") return false;
      e.preventDefault();
      if (e.key === "Enter") send(shiftEnterInput(textBeforeCursor(term)));
      else if (e.key === "Backspace") send(CTRL_BACKSPACE_INPUT);
      // Ctrl+K clears the view, screen and scrollback, and sends the shell nothing: whatever
      // the user was typing stays unrun.
      else term.clear();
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

  // Keystrokes go out as they come, without waiting; a refused one means the shell has ended.
  private send(tab: Tab, data: string): void {
    if (tab.ended) return;
    void this.bridge.terminal.sendInput(tab.sessionId, data).then((taken) => {
      if (!taken) this.ended(tab);
    });
    if (/[\r\x04]/.test(data)) {
      clearTimeout(tab.probe);
      tab.probe = setTimeout(() => this.send(tab, ""), LIVENESS_PROBE_DELAY_MS);
    }
  }

  private ended(tab: Tab): void {
    if (tab.ended) return;
    tab.ended = true;
    clearTimeout(tab.probe);
    tab.term.options.disableStdin = true;
    tab.term.blur();
    tab.pane.append(
      h(
        "div",
        { class: "terminal-ended", role: "alert" },
        h("p", {}, `The shell of ${tab.name} has ended.`),
        h("button", { class: "primary", onclick: () => this.newSession() }, "New session"),
        h("button", { class: "terminal-ended-close", onclick: () => this.close(tab) }, "Close tab"),
      ),
    );
    this.renderTabs();
  }

  private activate(tab: Tab): void {
    this.active = tab;
    for (const t of this.tabs) t.pane.classList.toggle("active", t === tab);
    this.renderTabs();
    tab.term.focus();
    for (const delay of ACTIVATION_FIT_DELAYS_MS) setTimeout(() => this.fitAll(), delay);
  }

  private async close(tab: Tab): Promise<void> {
    clearTimeout(tab.probe);
    await this.bridge.terminal.killSession(tab.sessionId);
    tab.blink.dispose();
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
          // Typing goes on in the renamed tab's terminal.
          if (this.active === tab) tab.term.focus();
        };
        input.addEventListener("keydown", (e) => {
          if (e.key === "Enter") finish(true);
          if (e.key === "Escape") finish(false);
        });
        input.addEventListener("blur", () => finish(true));
        queueMicrotask(() => input.select());
        label = input;
      } else {
        label = h(
          "button",
          { class: "tab-title", title: "Double-click to rename", onclick: () => this.activate(tab), ondblclick: () => ((this.renaming = tab), this.renderTabs()) },
          tab.name + (tab.ended ? " (ended)" : ""),
        );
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
    this.tabBar.append(h("button", { id: "terminal-new", title: "New terminal session", "aria-label": "New terminal session", onclick: () => this.newSession() }, "+"));
    this.renderEmpty();
  }

  // Without sessions the panel says what it is for and how to start one.
  private renderEmpty(): void {
    clear(this.empty);
    this.empty.classList.toggle("hidden", this.tabs.length > 0);
    if (this.tabs.length) return;
    const folder = terminalFolderFor(this.activeVault());
    append(
      this.empty,
      h("h2", {}, "No terminal session"),
      h("p", {}, `A session runs a shell on this machine${folder ? `, starting in ${lastSegment(folder) || folder}` : " in your home folder"}.`),
      this.notice ? h("p", { class: "notice" }, this.notice) : null,
      h("button", { id: "terminal-empty-new", class: "primary", onclick: () => this.newSession() }, "Start a session"),
    );
  }
}

function textBeforeCursor(term: Terminal): string {
  const buffer = term.buffer.active;
  return buffer.getLine(buffer.baseY + buffer.cursorY)?.translateToString(true, 0, buffer.cursorX) ?? "";
}
