import type { DesktopBridge } from "../bridge/desktop-bridge";
import { AgentRunner } from "../agent/runner";
import { apiBase } from "../config";
import type { ReleaseAsset } from "../logic/install-results";
import { readTokens } from "../logic/tokens";
import { AccountScreen } from "./account";
import { AgentChat } from "./agent-chat";
import { CommandCenter } from "./command-center";
import { h, type Screen } from "./dom";
import { InstallAssistant } from "./install-assistant";
import { QuickOpen } from "./quick-open";
import { TerminalPanel } from "./terminal-panel";
import { UpdateStatus } from "./updates";
import { VaultStore } from "./vault-store";
import { VaultsScreen } from "./vaults-screen";

// Agent releases are listed by the workspace for signed-in users only.
async function agentReleases(bridge: DesktopBridge, storage: Storage): Promise<ReleaseAsset[]> {
  const tokens = readTokens(await bridge.auth.getTokens());
  if (!tokens) return [];
  const answer = await fetch(`${apiBase(storage)}/desktop/agent-releases`, {
    headers: { Authorization: `Bearer ${tokens.accessToken}` },
    signal: AbortSignal.timeout(5000),
  });
  const list = answer.ok ? await answer.json() : [];
  return Array.isArray(list) ? list : [];
}

export function mountApp(root: HTMLElement, bridge: DesktopBridge, connected: boolean): void {
  const storage = window.localStorage;
  const store = new VaultStore(bridge, storage);
  let quickOpen: QuickOpen | undefined;
  const vaults = new VaultsScreen(bridge, store, (path) => quickOpen?.remember(path));
  quickOpen = new QuickOpen(bridge, store, storage, (hit) => {
    show("vaults");
    void vaults.editor.open(hit.fullPath, hit.lineNumber);
  });
  const runner = new AgentRunner(bridge, {
    apiBase: () => apiBase(storage),
    raise: (event, detail) => window.dispatchEvent(new CustomEvent(event, { detail })),
    workspaceCancel: (chatId, runId, accessToken) => {
      void fetch(`${apiBase(storage)}/chats/${encodeURIComponent(chatId)}/runs/${encodeURIComponent(runId)}/cancel`, {
        method: "POST",
        headers: { Authorization: `Bearer ${accessToken}` },
      }).catch(() => {});
    },
  });
  const screens: Screen[] = [
    vaults,
    new TerminalPanel(bridge, () => store.active),
    new AgentChat(bridge, runner),
    new InstallAssistant(bridge, navigator.userAgent, () => agentReleases(bridge, storage)),
    new CommandCenter(bridge),
    new AccountScreen(bridge),
  ];

  const nav = h("nav", { class: "app-nav", id: "app-nav" });
  const main = h("main", { class: "app-main" });
  let current: Screen | undefined;
  const show = (id: string) => {
    const next = screens.find((s) => s.id === id);
    if (!next || next === current) return;
    current?.hidden?.();
    current = next;
    for (const s of screens) s.root.classList.toggle("hidden", s !== next);
    for (const button of nav.querySelectorAll("button")) button.classList.toggle("active", button.dataset.screen === id);
    next.shown?.();
  };
  for (const screen of screens) {
    nav.append(h("button", { "data-screen": screen.id, onclick: () => show(screen.id) }, screen.title));
    screen.root.classList.add("hidden");
    main.append(screen.root);
  }
  const header = h(
    "header",
    { class: "app-header" },
    h("span", { class: "brand" }, "Kestrune"),
    h("button", { id: "open-quick-open", title: "Quick open (Ctrl+P)", onclick: () => quickOpen!.show() }, "Search files  Ctrl+P"),
    connected ? null : h("span", { class: "badge warn" }, "Desktop services unavailable"),
    new UpdateStatus(bridge).root,
  );
  root.append(header, h("div", { class: "app-body" }, nav, main), quickOpen.root);
  window.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === "p") {
      e.preventDefault();
      quickOpen!.show();
    }
  });
  show("vaults");
  root.dataset.ready = "true";
  performance.mark("kestrune:interactive");
}
