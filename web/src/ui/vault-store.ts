import type { DesktopBridge } from "../bridge/desktop-bridge";
import { isInside } from "../logic/paths";
import { readListing, sortEntries, type TreeEntry } from "../logic/tree";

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

// The saved vaults, the tree's listings and which folders are expanded.
export class VaultStore {
  readonly listings = new Map<string, TreeEntry[]>();
  readonly expanded = new Set<string>();
  private listeners = new Set<() => void>();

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

  // Lists and watches every saved vault again.
  async reloadAll(): Promise<void> {
    this.prune();
    const vaults = this.vaults;
    await Promise.all(
      vaults.map(async (vault) => {
        this.expanded.add(vault);
        void this.bridge.fs.watchVault(vault);
        await this.list(vault);
      }),
    );
  }

  async list(folder: string): Promise<void> {
    if (!this.inVault(folder)) return;
    const entries = sortEntries(readListing(await this.bridge.fs.readDir(folder)));
    // A vault removed while its folder was being listed stays removed.
    if (!this.inVault(folder)) return;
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
      await this.list(folder);
    }
  }

  async add(vault: string): Promise<void> {
    const vaults = this.vaults;
    if (!vaults.includes(vault)) this.storage.setItem(VAULTS_KEY, JSON.stringify([...vaults, vault]));
    this.storage.setItem(ACTIVE_VAULT_KEY, vault);
    this.expanded.add(vault);
    void this.bridge.fs.watchVault(vault);
    await this.list(vault);
  }

  async remove(vault: string): Promise<void> {
    await this.bridge.fs.unwatchVault(vault);
    this.storage.setItem(VAULTS_KEY, JSON.stringify(this.vaults.filter((v) => v !== vault)));
    if (this.storage.getItem(ACTIVE_VAULT_KEY) === vault) this.storage.removeItem(ACTIVE_VAULT_KEY);
    this.prune();
    this.changed();
  }
}
