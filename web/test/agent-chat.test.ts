// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildDesktopBridge } from "../src/bridge/desktop-bridge";
import { GatewayKeyWatch } from "../src/agent/gateway-key";
import { AgentRunner, DESKTOP_PROMPT_EVENT } from "../src/agent/runner";
import type { AgentPrompt } from "../src/logic/run-payload";
import { showsItsEnd } from "../src/logic/scroll";
import { AgentChat } from "../src/ui/agent-chat";
import { fakeHost, settle } from "./fake-host";

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

function chat() {
  const health: string[] = [];
  vi.stubGlobal("fetch", async (url: string) => {
    health.push(url);
    return new Response("{}", { status: 200 });
  });
  const host = fakeHost((cmd) => (cmd === "gateway_get_port" ? 9100 : cmd === "gateway_get_key" ? "key-1" : null));
  const bridge = buildDesktopBridge(host.win);
  const runner = new AgentRunner(bridge, { apiBase: () => "https://ws.example/api/v1", ensureRuntime: async () => "up" });
  const start = (e: Event) => void runner.start((e as CustomEvent<AgentPrompt>).detail);
  window.addEventListener(DESKTOP_PROMPT_EVENT, start);
  const screen = new AgentChat(bridge, runner, new GatewayKeyWatch(bridge.gateway));
  document.body.append(screen.root);
  const $ = <T extends HTMLElement>(id: string) => screen.root.querySelector<T>(`#${id}`)!;
  const ask = async (text: string) => {
    $<HTMLTextAreaElement>("agent-input").value = text;
    $<HTMLTextAreaElement>("agent-input").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    await settle();
  };
  const chatId = () => (host.argsOf("kragent_run_request").at(-1) as { data: { chat_id: string } }).data.chat_id;
  const done = () => window.removeEventListener(DESKTOP_PROMPT_EVENT, start);
  return { host, $, ask, chatId, health, done };
}

describe("agent chat", () => {
  it("sends nothing more while the chat's run streams", async () => {
    const { host, $, ask, chatId, done } = chat();
    await ask("first");
    expect($<HTMLButtonElement>("agent-send").disabled).toBe(true);
    expect($<HTMLButtonElement>("agent-stop").disabled).toBe(false);
    await ask("second");
    $<HTMLButtonElement>("agent-send").click();
    await settle();
    expect(host.argsOf("kragent_run_request")).toHaveLength(1);

    host.emit("kragent-run-complete", { chat_id: chatId(), fullMessage: "answer" });
    expect($<HTMLButtonElement>("agent-send").disabled).toBe(false);
    expect($<HTMLTextAreaElement>("agent-input").value).toBe("second");
    done();
  });

  it("shows a step's error and keeps the steps of earlier answers", async () => {
    const { host, $, ask, chatId, done } = chat();
    await ask("first");
    const id = chatId();
    host.emit("kragent-run-step-delta", { chat_id: id, step_id: "s1", tool: "read_file", preview: "a.md" });
    host.emit("kragent-run-step-completed", { chat_id: id, step_id: "s1", error: "no such file: a.md" });
    expect($("agent-messages").querySelector('.tool-step[data-step="s1"] .step-error')!.textContent).toBe("no such file: a.md");
    host.emit("kragent-run-complete", { chat_id: id, fullMessage: "It is missing." });
    await ask("next");
    host.emit("kragent-run-message-delta", { chat_id: id, fullMessage: "Streaming" });
    const answers = [...$("agent-messages").querySelectorAll(".message.assistant")];
    expect(answers).toHaveLength(2);
    expect(answers[0].querySelector('.tool-step[data-step="s1"]')).not.toBeNull();
    expect(answers[0].querySelector(".text")!.textContent).toBe("It is missing.");
    expect(answers[1].querySelector(".text")!.textContent).toBe("Streaming");
    done();
  });

  it("follows new messages while it shows its end, and stays where the user scrolled up to", async () => {
    const { host, $, ask, chatId, done } = chat();
    // A list 300 pixels high in which every message takes 100.
    const list = $("agent-messages");
    let top = 0;
    Object.defineProperty(list, "clientHeight", { get: () => 300 });
    Object.defineProperty(list, "scrollHeight", { get: () => list.children.length * 100 });
    Object.defineProperty(list, "scrollTop", { get: () => top, set: (v: number) => (top = Math.max(0, Math.min(v, list.children.length * 100 - 300))) });
    await ask("first");
    const id = chatId();
    for (const text of ["a", "b", "c"]) {
      host.emit("kragent-run-complete", { chat_id: id, fullMessage: text });
      await ask(`after ${text}`);
    }
    expect(top).toBe(list.scrollHeight - 300);

    top = 100;
    host.emit("kragent-run-message-delta", { chat_id: id, fullMessage: "streaming" });
    expect(top).toBe(100);
    // The user's own prompt is shown, and the chat follows again from there.
    host.emit("kragent-run-complete", { chat_id: id, fullMessage: "d" });
    await ask("last");
    expect(top).toBe(list.scrollHeight - 300);
    done();
  });

  it("checks the runtime of the provider chosen", async () => {
    const { $, health, done } = chat();
    const provider = $<HTMLSelectElement>("agent-provider");
    provider.value = "gateway";
    provider.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect($("agent-health").textContent).toBe("running on port 9100"));
    expect(health.at(-1)).toBe("http://127.0.0.1:9100/health");
    done();
  });
});

describe("following a list's end", () => {
  it("holds at the end and within a few pixels of it, not further up", () => {
    const cases: Array<[top: number, height: number, client: number, follows: boolean]> = [
      [700, 1000, 300, true],
      [690, 1000, 300, true],
      [676, 1000, 300, true],
      [675, 1000, 300, false],
      [0, 1000, 300, false],
      [0, 200, 300, true],
      [0, 0, 0, true],
    ];
    for (const [scrollTop, scrollHeight, clientHeight, follows] of cases)
      expect(showsItsEnd({ scrollTop, scrollHeight, clientHeight }), `${scrollTop}/${scrollHeight}/${clientHeight}`).toBe(follows);
  });
});
