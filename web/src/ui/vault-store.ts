import type { DesktopBridge } from "../bridge/desktop-bridge";
import { isInside } from "../logic/paths";
import { sortEntries, type TreeEntry } from "../logic/tree";

export const VAULTS_KEY = "kestrune:vaults-list";
export const ACTIVE_VAULT_KEY = "kestrune:active-vault";
export const VAULTS_UPDATED_EVENT = "kestrune:vaults-updated";

export function readVaultList(storage: Storage): string[] {
  try {
    const list = JSON.parse(storage.getItem(VAULTS_KEY) ?? "[]");
    return Array.isArray(list) ? list.filter((v): v is string => typeof v === "string" && v !== "") : [];
  } catch {
    return [];
  }
}

function sameListing(a: TreeEntry[] | undefined, b: TreeEntry[]): boolean {
  return !!a && a.length === b.length && a.every((e, i) => e.name === b[i].name && e.path === b[i].path && e.isDirectory === b[i].isDirectory);
}

// The saved vaults, the tree's listings and which folders are expanded.
export class VaultStore {
  readonly listings = new Map<string, TreeEntry[]>();
  readonly expanded = new Set<string>();
  private listeners = new Set<() => void>();
  // Vaults that no watcher follows, as far as the page can tell: the folder could not be listed
  // (the native watcher of a removed folder stays registered and follows nothing), or was
  // missing when the watch was asked for. Once the folder is listed again, the vault is
  // unwatched and watched anew.
  private readonly unwatched = new Set<string>();
  // Each vault's watch and unwatch calls, one after another.
  private readonly watching = new Map<string, Promise<unknown>>();

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly storage: Storage,
  ) {}

  get vaults(): string[] {
    return readVaultList(this.storage);
  }

  get active(): string | null {
    const active = this.storage.getItem(ACTIVE_VAULT_KEY);
    const vaults = this.vaults;
    return active && vaults.includes(active) ? active : vaults[0] ?? null;
  }

  setActive(vault: string): void {
    this.storage.setItem(ACTIVE_VAULT_KEY, vault);
    this.changed();
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  changed(): void {
    for (const listener of this.listeners) listener();
  }

  // Whether `path` lies in one of the saved vaults (a vault itself included).
  inVault(path: string, vaults = this.vaults): boolean {
    return vaults.some((vault) => isInside(path, vault));
  }

  // Forgets listings and expanded folders that lie in no saved vault.
  private prune(): void {
    const vaults = this.vaults;
    for (const key of [...this.listings.keys()]) if (!this.inVault(key, vaults)) this.listings.delete(key);
    for (const folder of [...this.expanded]) if (!this.inVault(folder, vaults)) this.expanded.delete(folder);
  }

  private inOrder(vault: string, call: () => Promise<unknown>): Promise<unknown> {
    const next = (this.watching.get(vault) ?? Promise.resolve()).catch(() => undefined).then(call);
    this.watching.set(vault, next);
    return next;
  }

  // Starts a vault's watcher, first stopping the one it had, whatever became of its folder.
  private watch(vault: string, fresh: boolean): Promise<unknown> {
    return this.inOrder(vault, async () => {
      if (fresh) await this.bridge.fs.unwatchVault(vault);
      if (!this.vaults.includes(vault)) return;
      // False: the folder is missing again. A watcher that fails for another reason is not
      // tried again and again.
      if ((await this.bridge.fs.watchVault(vault)) === false) this.unwatched.add(vault);
      else this.unwatched.delete(vault);
    });
  }

  // Lists every saved vault again and watches it anew (its folder may have been removed and made
  // again since its watcher started); it is listed once more when its new watcher runs.
  async reloadAll(): Promise<void> {
    this.prune();
    this.changed();
    const vaults = this.vaults;
    await Promise.all(
      vaults.map(async (vault) => {
        this.expanded.add(vault);
        const watched = this.watch(vault, true).then(() => this.list(vault, false));
        await this.list(vault);
        await watched;
      }),
    );
  }

  // Lists a folder for the tree. A vault listed while no watcher follows it is watched anew,
  // unless `mayWatch` is false, and listed once more.
  async list(folder: string, mayWatch = true): Promise<void> {
    if (!this.inVault(folder)) return;
    const answer = await this.bridge.fs.listDir(folder);
    // A vault removed while its folder was being listed stays removed.
    if (!this.inVault(folder)) return;
    if (this.vaults.includes(folder)) {
      if (!answer) this.unwatched.add(folder);
      else if (mayWatch && this.unwatched.delete(folder)) {
        await this.watch(folder, true);
        return this.list(folder, false);
      }
    }
    const entries = sortEntries(answer ?? []);
    if (sameListing(this.listings.get(folder), entries)) return;
    this.listings.set(folder, entries);
    this.changed();
  }

  // Every vault root and every expanded folder of a saved vault, listed again.
  async refresh(): Promise<void> {
    this.prune();
    const folders = new Set([...this.vaults, ...this.expanded]);
    await Promise.all([...folders].map((folder) => this.list(folder)));
  }

  async toggle(folder: string): Promise<void> {
    if (this.expanded.has(folder)) {
      this.expanded.delete(folder);
      this.changed();
    } else {
      this.expanded.add(folder);
      this.changed();
      await this.list(folder);
    }
  }

  async add(vault: string): Promise<void> {
    const vaults = this.vaults;
    if (!vaults.includes(vault)) this.storage.setItem(VAULTS_KEY, JSON.stringify([...vaults, vault]));
    this.storage.setItem(ACTIVE_VAULT_KEY, vault);
    this.expanded.add(vault);
    this.changed();
    void this.watch(vault, false);
    await this.list(vault);
  }

  async remove(vault: string): Promise<void> {
    await this.inOrder(vault, () => this.bridge.fs.unwatchVault(vault));
    this.unwatched.delete(vault);
    this.storage.setItem(VAULTS_KEY, JSON.stringify(this.vaults.filter((v) => v !== vault)));
    if (this.storage.getItem(ACTIVE_VAULT_KEY) === vault) this.storage.removeItem(ACTIVE_VAULT_KEY);
    this.prune();
    this.changed();
  }
}
