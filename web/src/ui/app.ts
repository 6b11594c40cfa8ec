import type { DesktopBridge } from "../bridge/desktop-bridge";
import { GatewayKeyWatch } from "../agent/gateway-key";
import { AgentRunner, DESKTOP_PROMPT_EVENT } from "../agent/runner";
import { apiBase } from "../config";
import type { AgentPrompt } from "../logic/run-payload";
import type { ReleaseAsset } from "../logic/install-results";
import { readTokens } from "../logic/tokens";
import { h, type Screen } from "./dom";
import { QuickOpen } from "./quick-open";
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

type ScreenSlot = { id: string; title: string; screen?: Screen; make?: () => Promise<Screen>; making?: Promise<Screen> };

export function mountApp(root: HTMLElement, bridge: DesktopBridge, connected: boolean): void {
  const storage = window.localStorage;
  const store = new VaultStore(bridge, storage);
  let quickOpen: QuickOpen | undefined;
  const vaults = new VaultsScreen(bridge, store, (path) => quickOpen?.remember(path));
  // The file chosen in quick open is shown with the keyboard focus in it, once its screen is.
  quickOpen = new QuickOpen(bridge, store, storage, async (hit) => {
    await show("vaults");
    await vaults.editor.open(hit.fullPath, hit.lineNumber, true);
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
  const gatewayKey = new GatewayKeyWatch(bridge.gateway);
  // A prompt for local execution starts a run whether or not the chat screen was opened.
  window.addEventListener(DESKTOP_PROMPT_EVENT, (e) => {
    const prompt = (e as CustomEvent<AgentPrompt>).detail;
    if (prompt?.chat_id && typeof prompt.input === "string") void runner.start(prompt);
  });
  // Each screen's code is loaded, and the screen made and doing its first work, when it is
  // first shown.
  const screens: ScreenSlot[] = [
    { id: vaults.id, title: vaults.title, screen: vaults },
    { id: "terminal", title: "Terminal", make: async () => new (await import("./terminal-panel")).TerminalPanel(bridge, () => store.active) },
    { id: "agent", title: "Agent", make: async () => new (await import("./agent-chat")).AgentChat(bridge, runner, gatewayKey) },
    {
      id: "installer",
      title: "Install",
      make: async () => new (await import("./install-assistant")).InstallAssistant(bridge, navigator.userAgent, () => agentReleases(bridge, storage)),
    },
    { id: "ports", title: "Command center", make: async () => new (await import("./command-center")).CommandCenter(bridge) },
    { id: "account", title: "Account", make: async () => new (await import("./account")).AccountScreen(bridge) },
  ];

  const nav = h("nav", { class: "app-nav", id: "app-nav" });
  const main = h("main", { class: "app-main" });
  let current: Screen | undefined;
  let wanted = "";
  const show = async (id: string) => {
    const slot = screens.find((s) => s.id === id);
    if (!slot) return;
    wanted = id;
    slot.screen ??= await (slot.making ??= slot.make!().then((screen) => (main.append(screen.root), screen)));
    const next = slot.screen;
    // A later choice made while this screen was loading wins.
    if (next === current || wanted !== id) return;
    current?.hidden?.();
    current = next;
    for (const s of screens) s.screen?.root.classList.toggle("hidden", s.screen !== next);
    for (const button of nav.querySelectorAll("button")) button.classList.toggle("active", button.dataset.screen === id);
    next.shown?.();
  };
  for (const slot of screens) nav.append(h("button", { "data-screen": slot.id, onclick: () => show(slot.id) }, slot.title));
  main.append(vaults.root);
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
  void show("vaults");
  root.dataset.ready = "true";
  performance.mark("kestrune:interactive");
}
