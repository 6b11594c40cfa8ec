import { describe, expect, it } from "vitest";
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
});
