import { describe, expect, it, vi } from "vitest";
import { buildDesktopBridge } from "../src/bridge/desktop-bridge";
import { VaultStore } from "../src/ui/vault-store";
import { fakeHost } from "./fake-host";
import { memoryStorage } from "./memory-storage";

function storeWithTwoVaults(answerFirst: Promise<void> = Promise.resolve()) {
  const host = fakeHost(async (cmd, args) => {
    if (cmd !== "fs_read_dir") return null;
    await answerFirst;
    const dir = (args as { dirPath: string }).dirPath;
    return [{ name: "sub", path: `${dir}/sub`, isDirectory: true }];
  });
  const store = new VaultStore(buildDesktopBridge(host.win), memoryStorage());
  const listed = () => host.argsOf("fs_read_dir").map((a) => (a as { dirPath: string }).dirPath);
  return { host, store, listed };
}

describe("vault store", () => {
  it("stops listing a removed vault and its expanded folders", async () => {
    const { host, store, listed } = storeWithTwoVaults();
    await store.add("/a");
    await store.add("/b");
    await store.toggle("/a/sub");
    await store.toggle("/b/sub");
    await store.remove("/a");
    host.calls.length = 0;

    await store.refresh();
    expect(listed().sort()).toEqual(["/b", "/b/sub"]);
    expect([...store.listings.keys()].sort()).toEqual(["/b", "/b/sub"]);
    expect([...store.expanded].sort()).toEqual(["/b", "/b/sub"]);
  });

  it("drops a listing that arrives after its vault was removed", async () => {
    let answer = () => {};
    const { store } = storeWithTwoVaults(new Promise((resolve) => (answer = resolve)));
    const adding = store.add("/a");
    await store.remove("/a");
    answer();
    await adding;
    expect(store.listings.has("/a")).toBe(false);
    await store.list("/elsewhere");
    expect(store.listings.has("/elsewhere")).toBe(false);
  });

  it("watches a vault anew once its folder is seen again after it was missing", async () => {
    let present = true;
    vi.spyOn(console, "warn").mockImplementation(() => {});
    // fs_watch_vault answers false for a missing folder, as the native side does.
    const host = fakeHost((cmd, args) => {
      if (cmd === "fs_watch_vault") return present;
      if (cmd !== "fs_read_dir") return true;
      if (!present) throw `Directory does not exist: ${(args as { dirPath: string }).dirPath}`;
      return [];
    });
    const store = new VaultStore(buildDesktopBridge(host.win), memoryStorage());
    await store.add("/v");
    const watchCalls = () => host.calls.filter((c) => c.cmd.includes("watch")).map((c) => c.cmd);
    expect(watchCalls()).toEqual(["fs_watch_vault"]);

    present = false;
    await store.refresh();
    await store.refresh();
    expect(watchCalls()).toEqual(["fs_watch_vault"]);
    present = true;
    await store.refresh();
    expect(watchCalls()).toEqual(["fs_watch_vault", "fs_unwatch_vault", "fs_watch_vault"]);
    await store.refresh();
    expect(watchCalls()).toHaveLength(3);

    // Listing the vaults again (as at start) watches each anew, whatever became of its folder.
    await store.reloadAll();
    expect(watchCalls().slice(3)).toEqual(["fs_unwatch_vault", "fs_watch_vault"]);

    // A watch asked for while the folder was missing, even one listed a moment before, is asked
    // for again once the folder is listed.
    host.calls.length = 0;
    present = false;
    await store.add("/w");
    present = true;
    await store.refresh();
    expect(watchCalls()).toEqual(["fs_watch_vault", "fs_unwatch_vault", "fs_watch_vault"]);
  });
});
