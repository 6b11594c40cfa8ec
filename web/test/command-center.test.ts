// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildDesktopBridge } from "../src/bridge/desktop-bridge";
import { CommandCenter } from "../src/ui/command-center";
import { fakeHost, settle } from "./fake-host";

const server = { id: "vite-5173", port: 5173, pid: 77, name: "node", url: "http://localhost:5173", status: "running", command: "node vite", framework: "Vite" };

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

function center(answers: Record<string, unknown> = {}, servers: unknown[] = [server]) {
  vi.stubGlobal("fetch", async () => new Response("{}", { status: 200 }));
  const host = fakeHost((cmd) => (cmd === "ports_list" ? servers : (answers[cmd] ?? true)));
  const screen = new CommandCenter(buildDesktopBridge(host.win));
  document.body.append(screen.root);
  screen.shown();
  return { host, screen };
}

describe("command center", () => {
  it("shows each server's address, status and id", async () => {
    const { screen } = center();
    await settle();
    const cells = [...screen.root.querySelectorAll('#ports-list tr[data-port="5173"] td')].map((td) => td.textContent);
    expect(cells).toEqual(expect.arrayContaining(["http://localhost:5173", "running", "vite-5173", "Vite", "77"]));
    screen.hidden();
  });

  it("stops a server only once the user confirms", async () => {
    const { host, screen } = center();
    await settle();
    const stop = () => screen.root.querySelector<HTMLButtonElement>(".port-stop")!.click();
    stop();
    expect(document.getElementById("dialog")!.textContent).toContain("port 5173");
    // Enter keeps the server: the safe answer has the focus.
    expect(document.activeElement?.id).toBe("port-stop-cancel");
    document.getElementById("port-stop-cancel")!.click();
    await settle();
    expect(host.commands()).not.toContain("ports_stop");
    stop();
    document.getElementById("port-stop-confirm")!.click();
    await settle();
    expect(host.argsOf("ports_stop")).toEqual([{ pid: 77 }]);
    screen.hidden();
  });

  it("offers no stop for a listener whose process cannot be read", async () => {
    const unknown = { id: "port-5432-0", port: 5432, pid: 0, name: "unknown", url: "http://localhost:5432", status: "running", command: "unknown" };
    const { screen } = center({}, [unknown, server]);
    await settle();
    const stop = (port: number) => screen.root.querySelector<HTMLButtonElement>(`#ports-list tr[data-port="${port}"] .port-stop`)!;
    expect(stop(5432).disabled).toBe(true);
    expect(stop(5173).disabled).toBe(false);
    screen.hidden();
  });

  it("says so when a server's address cannot be opened", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { screen } = center({ ports_open_external: false });
    await settle();
    screen.root.querySelector<HTMLButtonElement>(".port-open")!.click();
    await settle();
    expect(screen.root.querySelector("#ports-message")!.textContent).toBe("Could not open http://localhost:5173.");
    screen.hidden();
  });

  it("starts the agent runtime when it is down and installed", async () => {
    const host = fakeHost((cmd) =>
      cmd === "installer_check_command" ? { installed: true } : cmd === "installer_run_install" ? { success: true, exit_code: 0 } : cmd === "ports_list" ? [] : true,
    );
    let started = false;
    vi.stubGlobal("fetch", async () => {
      if (!started) throw new TypeError("connection refused");
      return new Response("{}", { status: 200 });
    });
    const bridge = buildDesktopBridge(host.win);
    const run = bridge.installer.runInstall;
    bridge.installer.runInstall = async (command: string) => ((started = true), run(command));
    const screen = new CommandCenter(bridge);
    screen.shown();
    await vi.waitFor(() => expect(screen.root.querySelector("#ports-runtime")!.textContent).toBe("running on port 8650"));
    expect(host.commands().filter((c) => c.startsWith("installer_"))).toEqual(["installer_check_command", "installer_run_install"]);
    screen.hidden();
  });
});
