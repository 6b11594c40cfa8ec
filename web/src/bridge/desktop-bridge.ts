import { bytesToBase64 } from "./base64";
import { channelFor, describe, type Channel, type Listened, type Unsubscribe } from "./channel";
import { currentWindow, type HostWindow } from "./host";
import { readListing, type TreeEntry } from "../logic/tree";
import { readHits, type SearchHit } from "../logic/quick-open";
import { LSOF_COMMAND, parseLsof, type ListeningServer } from "../logic/ports";
import { readInstallOutcome } from "../logic/install-results";
import { DEFAULT_AGENT_PORT } from "../logic/run-payload";
import { DownloadProgress } from "../logic/update-schedule";
import { SIGN_IN_URL } from "../config";

export const FRAMEWORK_FLAG = "isAerie";
const FALLBACK_VERSION = "0.8.0";

type Json = Record<string, unknown>;
type Filter = { name: string; extensions: string[] };

function isPlainRecord(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function encodeForWrite(content: string | Uint8Array | ArrayBuffer): { content: string; encoding?: string } {
  if (typeof content === "string") return { content };
  const bytes = content instanceof Uint8Array ? content : new Uint8Array(content);
  return { content: bytesToBase64(bytes), encoding: "base64" };
}

const ALL_FILES: Filter[] = [{ name: "All Files", extensions: ["*"] }];
const RECORDING_DIALOG = { title: "Save Call Recording", filters: [{ name: "Audio Files", extensions: ["webm", "wav", "mp3"] }] };
// The page sends this limit where a search names none, or zero.
export const DEFAULT_SEARCH_LIMIT = 50;

interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: Filter[];
}

// The framework's save dialog: the chosen path, or null when the user cancels.
async function pickSavePath(ch: Channel, { title, defaultPath, filters }: SaveDialogOptions): Promise<string | null> {
  const path = await ch.invoke("plugin:dialog|save", {
    options: { title, defaultPath, filters: filters?.length ? filters : ALL_FILES },
  });
  return typeof path === "string" && path ? path : null;
}

// Asks where to save, then writes there: the chosen path once written, else null.
async function saveThroughDialog(ch: Channel, content: string | Uint8Array | ArrayBuffer, options: SaveDialogOptions) {
  const path = await pickSavePath(ch, options);
  if (!path) return null;
  const written = await ch.invoke("fs_write_file", { filePath: path, ...encodeForWrite(content) });
  return written ? path : null;
}

const searchLimit = (limit: number | undefined) => limit || DEFAULT_SEARCH_LIMIT;

function fsApi(ch: Channel) {
  return {
    readDir: async (dirPath: string): Promise<TreeEntry[]> => readListing(await ch.invoke("fs_read_dir", { dirPath })),
    // As readDir, but a folder that cannot be listed (missing, refused) answers undefined.
    listDir: async (dirPath: string): Promise<TreeEntry[] | undefined> => {
      const answer = await ch.invoke("fs_read_dir", { dirPath });
      return Array.isArray(answer) ? readListing(answer) : undefined;
    },
    readFile: async (filePath: string, encoding?: string): Promise<string | undefined> => {
      const text = await ch.invoke("fs_read_file", { filePath, encoding });
      return typeof text === "string" ? text : undefined;
    },
    writeFile: (filePath: string, content: string, encoding?: string) =>
      ch.invoke<boolean>("fs_write_file", { filePath, content, encoding }),
    saveFile: (content: string | Uint8Array | ArrayBuffer, defaultPath?: string, filters?: Filter[]) =>
      saveThroughDialog(ch, content, { defaultPath, filters }),
    createDir: (dirPath: string) => ch.invoke<boolean>("fs_create_dir", { dirPath }),
    deleteItem: (targetPath: string) => ch.invoke<boolean>("fs_delete_item", { targetPath }),
    moveItem: (srcPath: string, destPath: string) => ch.invoke<boolean>("fs_move_item", { srcPath, destPath }),
    watchVault: (targetPath: string) => ch.invoke<boolean>("fs_watch_vault", { targetPath }),
    unwatchVault: (targetPath: string) => ch.invoke<boolean>("fs_unwatch_vault", { targetPath }),
    searchVaultFiles: async (vaultPath: string, query = "", limit?: number): Promise<SearchHit[]> =>
      readHits(await ch.invoke("fs_search_vault_files", { vaultPath, query, limit: searchLimit(limit) })),
    scanVaultFiles: async (vaultPath: string, limit?: number): Promise<SearchHit[]> =>
      readHits(await ch.invoke("fs_search_vault_files", { vaultPath, query: "", limit: searchLimit(limit) })),
    selectVaultFolder: async (): Promise<string | null> => {
      const picked = await ch.invoke("plugin:dialog|open", { options: { directory: true, multiple: false } });
      return typeof picked === "string" && picked ? picked : null;
    },
    onVaultChanged: (callback: (payload: unknown) => void): Unsubscribe => ch.listen("fs:vault-changed", callback),
  };
}

function sessionIdOf(payload: unknown): string | undefined {
  if (!isPlainRecord(payload)) return undefined;
  const id = payload.sessionId ?? payload.session_id;
  return typeof id === "string" && id ? id : undefined;
}

function terminalApi(ch: Channel) {
  const resize = (sessionId: string, cols: number, rows: number) => {
    if (cols > 0 && rows > 0) void ch.invoke("terminal_resize", { sessionId, cols, rows });
  };
  return {
    createSession: async (cwd?: string): Promise<string | undefined> => {
      const id = await ch.invoke("terminal_create_session", cwd ? { cwd } : {});
      return typeof id === "string" && id ? id : undefined;
    },
    killSession: (sessionId: string) => ch.invoke<boolean>("terminal_kill_session", { sessionId }),
    renameSession: (sessionId: string, name: string) => {
      const trimmed = name.trim();
      if (trimmed) void ch.invoke("terminal_rename_session", { sessionId, name: trimmed });
    },
    // Not awaited by the terminal; the answer says whether the shell's terminal took the input.
    sendInput: async (sessionId: string, data: string): Promise<boolean> =>
      (await ch.invokeReporting("terminal_send_input", { sessionId, data })).ok,
    resize,
    // A callback that answers with a promise holds back the session's further output until it
    // settles, so output reaches the page no faster than the page draws it.
    onData: (callback: (sessionId: string, data: string) => Listened): Unsubscribe =>
      ch.listen("terminal:data", (payload) => {
        const id = sessionIdOf(payload);
        const data = isPlainRecord(payload) ? payload.data : undefined;
        if (id && typeof data === "string") return callback(id, data);
      }),
  };
}

function authApi(ch: Channel) {
  return {
    getTokens: () => ch.invoke("auth_get_tokens"),
    setTokens: (accessToken: string, refreshToken?: string | null) =>
      ch.invoke<boolean>("auth_set_tokens", { accessToken, refreshToken: refreshToken ?? null }),
    clearTokens: () => ch.invoke<boolean>("auth_clear_tokens"),
    googleLogin: async () => {
      const location = ch.win?.location;
      if (location) location.href = SIGN_IN_URL;
      return { success: true };
    },
    onGoogleUrl: (_callback: (url: string) => void): Unsubscribe => () => {},
  };
}

export function parsePort(port: number | string): number {
  return typeof port === "number" ? port : Number.parseInt(port, 10);
}

function gatewayApi(ch: Channel) {
  const setPort = (port: number | string) => ch.invoke<boolean>("gateway_set_port", { port: parsePort(port) });
  return {
    getKey: async (): Promise<string | undefined> => {
      const key = await ch.invoke("gateway_get_key");
      return typeof key === "string" && key ? key : undefined;
    },
    setKey: (key: string) => ch.invoke<boolean>("gateway_set_key", { key }),
    clearKey: () => ch.invoke<boolean>("gateway_clear_key"),
    getPort: () => ch.invoke<number>("gateway_get_port"),
    setPort,
    clearPort: () => setPort(DEFAULT_AGENT_PORT),
    onKeyChanged: (callback: (payload: unknown) => void): Unsubscribe => ch.listen("gateway:key-changed", callback),
  };
}

function installerApi(ch: Channel) {
  return {
    checkCommand: (command: string) => ch.invoke("installer_check_command", { command }),
    runInstall: (command: string) => ch.invoke("installer_run_install", { command }),
    writeLog: (line: string) => ch.invoke<boolean>("installer_write_log", { line }),
    getDiagnostics: () => ch.invoke<Json>("installer_get_diagnostics"),
  };
}

function portsApi(ch: Channel) {
  const list = async (): Promise<ListeningServer[]> => {
    const answer = await ch.invoke("ports_list");
    if (Array.isArray(answer)) return answer as ListeningServer[];
    const fallback = readInstallOutcome(await ch.invoke("installer_run_install", { command: LSOF_COMMAND }));
    return parseLsof(fallback.output);
  };
  const stop = (pid: number, _port?: number) => ch.invoke<boolean>("ports_stop", { pid });
  return {
    list,
    getActiveApps: list,
    stop,
    stopApp: stop,
    openExternal: (url: string) => ch.invoke<boolean>("ports_open_external", { url }),
    stopAll: async () => true,
    stopAllApps: async () => true,
    getLogs: async () => [],
    getAppLogs: async () => [],
    onChanged: (_callback: (servers: ListeningServer[]) => void): Unsubscribe => () => {},
  };
}

export const RUN_EVENTS = {
  messageDelta: "kragent-run-message-delta",
  stepDelta: "kragent-run-step-delta",
  stepCompleted: "kragent-run-step-completed",
  subagentStatus: "kragent-run-subagent-status",
  complete: "kragent-run-complete",
  error: "kragent-run-error",
  cancelled: "kragent-run-cancelled",
} as const;

function agentApi(ch: Channel) {
  const runRequest = (payload: unknown) => {
    void ch.invoke("kragent_run_request", { data: payload });
  };
  const abortRun = (chatId: string) => ch.invoke<boolean>("kragent_abort_run", { chatId });
  const on = (event: string) => (callback: (payload: unknown) => void) => ch.listen(event, callback);
  return {
    runRequest,
    chatRequest: runRequest,
    abortRun,
    abortChat: abortRun,
    onRunMessageDelta: on(RUN_EVENTS.messageDelta),
    onRunStepDelta: on(RUN_EVENTS.stepDelta),
    onRunStepCompleted: on(RUN_EVENTS.stepCompleted),
    onSubagentStatus: on(RUN_EVENTS.subagentStatus),
    onRunComplete: on(RUN_EVENTS.complete),
    onRunError: on(RUN_EVENTS.error),
    onRunCancelled: on(RUN_EVENTS.cancelled),
    onChatChunk: on(RUN_EVENTS.messageDelta),
    onChatComplete: on(RUN_EVENTS.complete),
    onChatError: on(RUN_EVENTS.error),
  };
}

export type AgentApi = ReturnType<typeof agentApi>;

// Downloads and installs an available update at once through the framework's updater API;
// `onProgress` follows the download.
async function checkForUpdates(ch: Channel, onProgress?: (progress: DownloadProgress) => void) {
  const updater = ch.win?.__AERIE__?.updater;
  if (!updater) return { available: false as const };
  try {
    const update = await updater.check();
    if (!update || update.available === false) return { available: false as const };
    const progress = new DownloadProgress();
    await update.downloadAndInstall((event) => {
      progress.apply(event);
      onProgress?.(progress);
    });
    return { available: true as const, version: update.version, installed: true };
  } catch (reason) {
    console.warn("[desktop] update failed:", describe(reason));
    return { available: false as const };
  }
}

function updaterApi(ch: Channel) {
  return {
    getVersion: async (): Promise<string> => {
      const version = await ch.invoke("plugin:app|version");
      return typeof version === "string" && version ? version : FALLBACK_VERSION;
    },
    checkForUpdates: (onProgress?: (progress: DownloadProgress) => void) => checkForUpdates(ch, onProgress),
    quitAndInstall: () => ch.invoke("plugin:process|restart"),
    onStatus: (_callback: (status: unknown) => void): Unsubscribe => () => {},
    onProgress: (_callback: (progress: unknown) => void): Unsubscribe => () => {},
  };
}

function shellOpeners(ch: Channel) {
  const openExternal = async (url: string): Promise<boolean> => {
    const opened = await ch.tryInvoke("plugin:shell|open", { path: url });
    if (opened.ok) return true;
    return Boolean(await ch.invoke("ports_open_external", { url }));
  };
  return {
    openExternal,
    shell: {
      openExternal,
      openPath: (path: string) => ch.invoke<boolean>("ports_open_external", { url: path }),
    },
  };
}

export function buildDesktopBridge(win: HostWindow | undefined) {
  const ch = channelFor(win);
  const fs = fsApi(ch);
  const agent = agentApi(ch);
  const terminal = terminalApi(ch);
  const { openExternal, shell } = shellOpeners(ch);

  const send = (channelName: string, payload: unknown) => {
    const p = isPlainRecord(payload) ? payload : {};
    switch (channelName) {
      case "terminal:input": {
        const id = sessionIdOf(p);
        if (id) void terminal.sendInput(id, String(p.data ?? ""));
        break;
      }
      case "terminal:resize": {
        const id = sessionIdOf(p);
        if (id) terminal.resize(id, Number(p.cols), Number(p.rows));
        break;
      }
      case "kragent-run-request":
      case "corvid-run-request":
        agent.runRequest(payload);
        break;
      case "kragent-run-abort":
      case "corvid-run-abort": {
        const chatId = p.requestId ?? p.chat_id;
        if (typeof chatId === "string") void agent.abortRun(chatId);
        break;
      }
    }
  };

  return {
    isDev: false,
    isElectron: true,
    [FRAMEWORK_FLAG]: true,
    send,
    receive: (event: string, callback: (payload: unknown) => void): Unsubscribe => ch.listen(event, callback),
    fs,
    files: {
      getPathForFile: (file: { path?: string; webkitRelativePath?: string }) =>
        file.path || file.webkitRelativePath || "",
    },
    terminal,
    auth: authApi(ch),
    gateway: gatewayApi(ch),
    installer: installerApi(ch),
    ports: portsApi(ch),
    kragent: agent,
    kragentApi: agent,
    corvidApi: agent,
    corvid: agent,
    updater: updaterApi(ch),
    recording: {
      getDesktopSources: async () => [],
      setTargetScreenId: async (_id: string) => true,
      saveRecordingFile: (bytes: Uint8Array | ArrayBuffer, defaultPath?: string) =>
        saveThroughDialog(ch, bytes, { ...RECORDING_DIALOG, defaultPath }),
    },
    dialog: {
      showSaveDialog: (options: Json = {}) => ch.invoke("plugin:dialog|save", { options }),
      showOpenDialog: (options: Json = {}) => ch.invoke("plugin:dialog|open", { options }),
      saveFileDialog: (defaultPath?: string, filters?: Filter[]) => pickSavePath(ch, { defaultPath, filters }),
    },
    openExternal,
    shell,
    window: {
      createPopout: (options: Json = {}) => ch.invoke("plugin:webview|create_webview_window", { options }),
    },
  };
}

export type DesktopBridge = ReturnType<typeof buildDesktopBridge>;

const DRAG_EVENTS: Record<string, string> = {
  "aerie://drag-enter": "enter",
  "aerie://drag-over": "over",
  "aerie://drag-drop": "drop",
  "aerie://drag-leave": "leave",
};

function raise(win: HostWindow, name: string, detail?: unknown) {
  if (typeof CustomEvent !== "undefined") win.dispatchEvent?.(new CustomEvent(name, { detail }));
}

// Publishes the bridge once as `window.electron` and `window.desktop`. Leaves a page alone that
// runs outside the program or already has a desktop bridge of another framework.
export function initDesktopBridge(win: HostWindow | undefined = currentWindow()): DesktopBridge | undefined {
  if (!win || !win.__AERIE_INTERNALS__) return undefined;
  const existing = win.electron as Record<string, unknown> | undefined;
  if (existing && typeof existing === "object" && !existing[FRAMEWORK_FLAG]) return undefined;
  const bridge = buildDesktopBridge(win);
  win.electron = bridge;
  win.desktop = bridge;
  const ch = channelFor(win);
  for (const [event, type] of Object.entries(DRAG_EVENTS)) {
    ch.listen(event, (payload) => {
      const kind = isPlainRecord(payload) && typeof payload.type === "string" ? payload.type : type;
      if (kind === "enter" || kind === "over") raise(win, "kestrune:file-drag-over", payload);
      else if (kind === "drop") raise(win, "kestrune:file-drop", payload);
      else if (kind === "leave") raise(win, "kestrune:file-drag-leave", payload);
    });
  }
  return bridge;
}
