import { afterEach, describe, expect, it, vi } from "vitest";
import { buildDesktopBridge, initDesktopBridge } from "../src/bridge/desktop-bridge";
import { fakeHost, settle } from "./fake-host";

afterEach(() => vi.restoreAllMocks());

describe("publishing the bridge", () => {
  it("publishes one object under both names with the framework flag", () => {
    const host = fakeHost();
    const bridge = initDesktopBridge(host.win);
    expect(bridge).toBeDefined();
    expect(host.win.electron).toBe(bridge);
    expect(host.win.desktop).toBe(bridge);
    expect(bridge).toMatchObject({ isDev: false, isElectron: true, isAerie: true });
    for (const alias of ["kragentApi", "corvidApi", "corvid"] as const) expect(bridge![alias]).toBe(bridge!.kragent);
  });

  it("publishes under both names over an earlier bridge of this framework", () => {
    const host = fakeHost();
    const earlier = { isAerie: true };
    host.win.electron = earlier;
    const bridge = initDesktopBridge(host.win);
    expect(bridge).toBeDefined();
    expect(host.win.electron).toBe(bridge);
    expect(host.win.desktop).toBe(bridge);
  });

  it("leaves a page alone outside the program or with a foreign bridge", () => {
    expect(initDesktopBridge({})).toBeUndefined();
    const host = fakeHost();
    const foreign = { isElectron: true };
    host.win.electron = foreign;
    expect(initDesktopBridge(host.win)).toBeUndefined();
    expect(host.win.electron).toBe(foreign);
    expect(host.win.desktop).toBeUndefined();
  });
});

describe("argument objects", () => {
  it.each([
    ["fs.readFile without encoding", (b: Bridge) => b.fs.readFile("/v/a.ts"), "fs_read_file", { filePath: "/v/a.ts" }],
    ["fs.readFile as text", (b: Bridge) => b.fs.readFile("/v/a.md", "utf-8"), "fs_read_file", { filePath: "/v/a.md", encoding: "utf-8" }],
    ["fs.writeFile text", (b: Bridge) => b.fs.writeFile("/v/a.md", "hi"), "fs_write_file", { filePath: "/v/a.md", content: "hi" }],
    ["fs.moveItem", (b: Bridge) => b.fs.moveItem("/v/a", "/v/b"), "fs_move_item", { srcPath: "/v/a", destPath: "/v/b" }],
    ["fs.watchVault", (b: Bridge) => b.fs.watchVault("/v"), "fs_watch_vault", { targetPath: "/v" }],
    ["fs.searchVaultFiles defaults", (b: Bridge) => b.fs.searchVaultFiles("/v"), "fs_search_vault_files", { vaultPath: "/v", query: "", limit: 50 }],
    ["fs.searchVaultFiles with limit 0", (b: Bridge) => b.fs.searchVaultFiles("/v", "a", 0), "fs_search_vault_files", { vaultPath: "/v", query: "a", limit: 50 }],
    ["fs.searchVaultFiles with a limit", (b: Bridge) => b.fs.searchVaultFiles("/v", "a", 3), "fs_search_vault_files", { vaultPath: "/v", query: "a", limit: 3 }],
    ["fs.scanVaultFiles with limit 0", (b: Bridge) => b.fs.scanVaultFiles("/v", 0), "fs_search_vault_files", { vaultPath: "/v", query: "", limit: 50 }],
    ["dialog.saveFileDialog", (b: Bridge) => b.dialog.saveFileDialog("/v/a.md"), "plugin:dialog|save", { options: { defaultPath: "/v/a.md", filters: [{ name: "All Files", extensions: ["*"] }] } }],
    ["terminal.createSession without folder", (b: Bridge) => b.terminal.createSession(), "terminal_create_session", {}],
    ["terminal.renameSession trims", (b: Bridge) => b.terminal.renameSession("session-0", "  build  "), "terminal_rename_session", { sessionId: "session-0", name: "build" }],
    ["auth.setTokens without refresh", (b: Bridge) => b.auth.setTokens("a"), "auth_set_tokens", { accessToken: "a", refreshToken: null }],
    ["gateway.setPort from text", (b: Bridge) => b.gateway.setPort("9000"), "gateway_set_port", { port: 9000 }],
    ["gateway.clearPort", (b: Bridge) => b.gateway.clearPort(), "gateway_set_port", { port: 8650 }],
    ["ports.stop sends only the pid", (b: Bridge) => b.ports.stop(41, 3000), "ports_stop", { pid: 41 }],
    ["shell.openPath", (b: Bridge) => b.shell.openPath("/v/a.pdf"), "ports_open_external", { url: "/v/a.pdf" }],
    ["kragent.abortChat", (b: Bridge) => b.kragent.abortChat("c1"), "kragent_abort_run", { chatId: "c1" }],
  ])("%s", async (_name, call, cmd, expected) => {
    const host = fakeHost();
    await call(buildDesktopBridge(host.win));
    await settle();
    const sent = host.argsOf(cmd);
    expect(sent).toHaveLength(1);
    // The program receives the JSON text, so undefined members are dropped there.
    expect(JSON.parse(JSON.stringify(sent[0]))).toEqual(expected);
  });

  it("does not send an empty rename or a resize with a zero size", async () => {
    const host = fakeHost();
    const bridge = buildDesktopBridge(host.win);
    bridge.terminal.renameSession("session-0", "   ");
    bridge.terminal.resize("session-0", 0, 24);
    bridge.terminal.resize("session-0", 80, 0);
    await settle();
    expect(host.calls).toEqual([]);
  });
});

type Bridge = ReturnType<typeof buildDesktopBridge>;

describe("send channels", () => {
  it.each([
    ["terminal:input", { session_id: "session-1", data: "ls\r" }, "terminal_send_input", { sessionId: "session-1", data: "ls\r" }],
    ["terminal:resize", { sessionId: "session-1", cols: 100, rows: 30 }, "terminal_resize", { sessionId: "session-1", cols: 100, rows: 30 }],
    ["corvid-run-request", { chat_id: "c" }, "kragent_run_request", { data: { chat_id: "c" } }],
    ["kragent-run-abort", { requestId: "r", chat_id: "c" }, "kragent_abort_run", { chatId: "r" }],
    ["corvid-run-abort", { chat_id: "c" }, "kragent_abort_run", { chatId: "c" }],
  ])("%s", async (channel, payload, cmd, expected) => {
    const host = fakeHost();
    buildDesktopBridge(host.win).send(channel, payload);
    await settle();
    expect(host.calls).toEqual([{ cmd, args: expected }]);
  });
});

describe("reading answers", () => {
  it("reads listings under either directory flag and treats a rejection as an empty folder", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = fakeHost((_cmd, args) => {
      if ((args as { dirPath: string }).dirPath === "/missing") throw "Directory does not exist: /missing";
      return [
        { name: "a", path: "/v/a", isDirectory: true },
        { name: "b", path: "/v/b", is_directory: true },
        { name: "c.md", path: "/v/c.md", is_directory: false },
      ];
    });
    const bridge = buildDesktopBridge(host.win);
    expect((await bridge.fs.readDir("/v")).map((e) => e.isDirectory)).toEqual([true, true, false]);
    expect(await bridge.fs.readDir("/missing")).toEqual([]);
  });

  it("writes terminal output named by either session key and skips output without data", async () => {
    const host = fakeHost();
    const seen: Array<[string, string]> = [];
    buildDesktopBridge(host.win).terminal.onData((id, data) => seen.push([id, data]));
    await settle();
    host.emit("terminal:data", { sessionId: "session-0", data: "a" });
    host.emit("terminal:data", { session_id: "session-1", data: "b" });
    host.emit("terminal:data", { sessionId: "session-2", data: null });
    host.emit("terminal:data", { data: "orphan" });
    expect(seen).toEqual([["session-0", "a"], ["session-1", "b"]]);
  });

  it("hands the program the promise of the terminal's callback, which holds back the session's output", async () => {
    const host = fakeHost();
    const drawn = Promise.resolve();
    buildDesktopBridge(host.win).terminal.onData((id) => (id === "session-0" ? drawn : undefined));
    await settle();
    expect(host.emit("terminal:data", { sessionId: "session-0", data: "a" })).toEqual([drawn]);
    expect(host.emit("terminal:data", { sessionId: "session-1", data: "b" })).toEqual([undefined]);
    expect(host.emit("terminal:data", { sessionId: "session-0", data: null })).toEqual([undefined]);
  });

  it("falls back to lsof through the installer when the port list is not an array", async () => {
    const host = fakeHost((cmd) =>
      cmd === "ports_list" ? null : { success: true, output: "p77\ncnode\nn*:5173\n", exit_code: 0 },
    );
    const servers = await buildDesktopBridge(host.win).ports.list();
    expect(host.argsOf("installer_run_install")).toEqual([{ command: "lsof -iTCP -sTCP:LISTEN -P -n -F pcn" }]);
    expect(servers).toMatchObject([{ port: 5173, pid: 77, url: "http://localhost:5173" }]);
  });

  it("opens an address through the shell plugin, and natively when the plugin refuses", async () => {
    const host = fakeHost((cmd) => {
      if (cmd === "plugin:shell|open") throw "Scoped command argument at position 0 was found, but failed regex validation";
      return true;
    });
    expect(await buildDesktopBridge(host.win).openExternal("file:///v/a.pdf")).toBe(true);
    expect(host.commands()).toEqual(["plugin:shell|open", "ports_open_external"]);
  });

  it("answers the chosen path of the save dialog, or null when it is cancelled", async () => {
    let chosen: string | null = "/home/u/out.txt";
    const host = fakeHost((cmd) => (cmd === "plugin:dialog|save" ? chosen : true));
    const bridge = buildDesktopBridge(host.win);
    expect(await bridge.dialog.saveFileDialog("out.txt", [{ name: "Text", extensions: ["txt"] }])).toBe("/home/u/out.txt");
    expect(host.argsOf("plugin:dialog|save")[0]).toMatchObject({ options: { filters: [{ name: "Text", extensions: ["txt"] }] } });
    chosen = null;
    expect(await bridge.dialog.saveFileDialog()).toBeNull();
    expect(host.commands()).not.toContain("fs_write_file");
  });

  it("says whether terminal input was taken", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = fakeHost((_cmd, args) => {
      if ((args as { sessionId: string }).sessionId === "session-9") throw "Session session-9 not found";
      return null;
    });
    const bridge = buildDesktopBridge(host.win);
    expect(await bridge.terminal.sendInput("session-0", "ls\r")).toBe(true);
    expect(await bridge.terminal.sendInput("session-9", "ls\r")).toBe(false);
  });

  it("answers the fallback version when the version query fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = fakeHost(() => {
      throw "denied";
    });
    expect(await buildDesktopBridge(host.win).updater.getVersion()).toBe("0.8.0");
  });

  it("saves bytes as Base64 to the chosen path and answers null when the dialog is cancelled", async () => {
    let chosen: string | null = "/tmp/call.webm";
    const host = fakeHost((cmd) => (cmd === "plugin:dialog|save" ? chosen : true));
    const bridge = buildDesktopBridge(host.win);
    expect(await bridge.recording.saveRecordingFile(new Uint8Array([0, 255, 16]), "call.webm")).toBe("/tmp/call.webm");
    expect(host.argsOf("plugin:dialog|save")[0]).toEqual({
      options: { title: "Save Call Recording", defaultPath: "call.webm", filters: [{ name: "Audio Files", extensions: ["webm", "wav", "mp3"] }] },
    });
    expect(host.argsOf("fs_write_file")).toEqual([{ filePath: "/tmp/call.webm", content: "AP8Q", encoding: "base64" }]);
    chosen = null;
    expect(await bridge.fs.saveFile("text")).toBeNull();
    expect(host.argsOf("plugin:dialog|save")[1]).toMatchObject({ options: { filters: [{ name: "All Files", extensions: ["*"] }] } });
    expect(host.argsOf("fs_write_file")).toHaveLength(1);
  });
});

describe("updates", () => {
  it("downloads and installs an available update at once and reports its progress", async () => {
    const host = fakeHost();
    const seen: Array<number | undefined> = [];
    host.win.__AERIE__!.updater = {
      check: async () => ({
        version: "0.12.0",
        downloadAndInstall: async (onEvent) => {
          onEvent({ event: "Started", data: { contentLength: 400 } });
          onEvent({ event: "Progress", data: { chunkLength: 100 } });
          onEvent({ event: "Progress", data: { chunkLength: 300 } });
          onEvent({ event: "Finished" });
        },
      }),
    };
    const result = await buildDesktopBridge(host.win).updater.checkForUpdates((p) => seen.push(p.percent));
    expect(result).toEqual({ available: true, version: "0.12.0", installed: true });
    expect(seen).toEqual([0, 25, 100, 100]);
  });

  it("reports no update when the check finds none or fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = fakeHost();
    host.win.__AERIE__!.updater = { check: async () => null };
    expect(await buildDesktopBridge(host.win).updater.checkForUpdates()).toEqual({ available: false });
    host.win.__AERIE__!.updater = {
      check: async () => {
        throw "could not fetch a valid release JSON from the remote";
      },
    };
    expect(await buildDesktopBridge(host.win).updater.checkForUpdates()).toEqual({ available: false });
  });
});
