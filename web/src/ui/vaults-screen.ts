import type { DesktopBridge } from "../bridge/desktop-bridge";
import { joinPath, lastSegment, parentOf } from "../logic/paths";
import type { TreeEntry } from "../logic/tree";
import { clear, debounce, h, type Screen } from "./dom";
import { Editor } from "./editor";
import { VAULTS_UPDATED_EVENT, VaultStore } from "./vault-store";

export const VAULT_REFRESH_DELAY_MS = 150;

type Naming = { kind: "note" | "folder" | "rename"; folder: string; target?: string };

// Saved vaults, their file tree and the editor.
export class VaultsScreen implements Screen {
  readonly id = "vaults";
  readonly title = "Vaults";
  readonly root = h("div", { class: "screen vaults-screen", id: "vaults-screen" });
  readonly editor: Editor;
  private readonly sidebar = h("aside", { class: "vault-sidebar" });
  private readonly vaultList = h("ul", { class: "vault-list", id: "vault-list" });
  private readonly tree = h("div", { class: "file-tree", id: "file-tree" });
  private readonly toolbar = h("div", { class: "tree-toolbar" });
  private selection = new Set<string>();
  private naming: Naming | undefined;
  private confirmingDelete = false;

  constructor(
    private readonly bridge: DesktopBridge,
    readonly store: VaultStore,
    onOpened: (path: string) => void,
  ) {
    this.editor = new Editor(bridge, () => store.active, () => store.vaults, onOpened);
    this.sidebar.append(
      h("div", { class: "sidebar-head" }, h("h2", {}, "Vaults"), h("button", { id: "add-vault", onclick: () => this.addVault() }, "Add vault…")),
      this.vaultList,
      this.toolbar,
      this.tree,
    );
    this.root.append(this.sidebar, this.editor.root);
    store.onChange(() => this.render());

    const refresh = debounce(() => void store.refresh(), VAULT_REFRESH_DELAY_MS);
    bridge.fs.onVaultChanged(() => refresh());
    const reload = () => void store.reloadAll();
    window.addEventListener(VAULTS_UPDATED_EVENT, reload);
    window.addEventListener("storage", reload);
    reload();
    this.render();
  }

  private async addVault(): Promise<void> {
    const folder = await this.bridge.fs.selectVaultFolder();
    if (folder) await this.store.add(folder);
  }

  private selectedFolder(): string | null {
    const [only] = this.selection;
    if (this.selection.size === 1 && only) {
      const entry = this.entryAt(only);
      if (entry) return entry.isDirectory ? entry.path : parentOf(entry.path);
    }
    return this.store.active;
  }

  private entryAt(path: string): TreeEntry | undefined {
    for (const entries of this.store.listings.values()) {
      const found = entries.find((e) => e.path === path);
      if (found) return found;
    }
    return undefined;
  }

  private async submitName(name: string): Promise<void> {
    const naming = this.naming;
    this.naming = undefined;
    const trimmed = name.trim();
    if (!naming || !trimmed || trimmed.includes("/")) return this.render();
    if (naming.kind === "note") {
      const path = joinPath(naming.folder, trimmed.includes(".") ? trimmed : `${trimmed}.md`);
      await this.bridge.fs.writeFile(path, "");
      await this.store.list(naming.folder);
      await this.editor.open(path);
    } else if (naming.kind === "folder") {
      await this.bridge.fs.createDir(joinPath(naming.folder, trimmed));
      await this.store.list(naming.folder);
    } else if (naming.target) {
      const dest = joinPath(naming.folder, trimmed);
      if (await this.bridge.fs.moveItem(naming.target, dest)) {
        this.editor.renamed(naming.target, dest);
        this.selection = new Set([dest]);
        await this.store.list(naming.folder);
      }
    }
    this.render();
  }

  private async deleteSelection(): Promise<void> {
    const targets = [...this.selection];
    this.selection.clear();
    this.confirmingDelete = false;
    await Promise.all(targets.map((path) => this.bridge.fs.deleteItem(path)));
    targets.forEach((path) => this.editor.closeUnder(path));
    await Promise.all([...new Set(targets.map(parentOf))].map((folder) => this.store.list(folder)));
  }

  private async moveInto(source: string, folder: string): Promise<void> {
    if (source === folder || folder.startsWith(source + "/")) return;
    const dest = joinPath(folder, lastSegment(source));
    if (await this.bridge.fs.moveItem(source, dest)) {
      this.editor.renamed(source, dest);
      await Promise.all([this.store.list(parentOf(source)), this.store.list(folder)]);
    }
  }

  private render(): void {
    this.renderVaults();
    this.renderToolbar();
    clear(this.tree);
    const vaults = this.store.vaults;
    if (!vaults.length) {
      this.tree.append(h("p", { class: "empty" }, "Add a folder as a vault to see its files."));
      return;
    }
    for (const vault of vaults) {
      const root = { name: lastSegment(vault) || vault, path: vault, isDirectory: true };
      this.tree.append(this.renderNode(root, 0, true));
    }
  }

  private renderVaults(): void {
    clear(this.vaultList);
    const active = this.store.active;
    for (const vault of this.store.vaults) {
      this.vaultList.append(
        h(
          "li",
          { "data-vault": vault, class: vault === active ? "active" : undefined },
          h("button", { class: "vault-name", title: vault, onclick: () => this.store.setActive(vault) }, lastSegment(vault) || vault),
          h("button", { class: "vault-remove", title: "Remove from the list", onclick: () => this.store.remove(vault) }, "×"),
        ),
      );
    }
  }

  private renderToolbar(): void {
    clear(this.toolbar);
    if (this.naming) {
      const input = h("input", {
        id: "tree-name-input",
        placeholder: this.naming.kind === "folder" ? "Folder name" : "Name",
        value: this.naming.target ? lastSegment(this.naming.target) : "",
      }) as HTMLInputElement;
      input.addEventListener("keydown", (e) => {
        if (e.key === "Enter") void this.submitName(input.value);
        if (e.key === "Escape") {
          this.naming = undefined;
          this.render();
        }
      });
      this.toolbar.append(input, h("button", { onclick: () => this.submitName(input.value) }, "OK"));
      queueMicrotask(() => input.focus());
      return;
    }
    if (this.confirmingDelete) {
      this.toolbar.append(
        h("span", {}, `Delete ${this.selection.size} item(s)?`),
        h("button", { id: "tree-delete-confirm", class: "danger", onclick: () => this.deleteSelection() }, "Delete"),
        h("button", { onclick: () => ((this.confirmingDelete = false), this.render()) }, "Cancel"),
      );
      return;
    }
    const folder = this.selectedFolder();
    const start = (kind: Naming["kind"], target?: string) => {
      const base = target ? parentOf(target) : folder;
      if (!base) return;
      this.naming = { kind, folder: base, target };
      this.render();
    };
    const [only] = this.selection;
    this.toolbar.append(
      h("button", { id: "tree-new-note", disabled: !folder, onclick: () => start("note") }, "New note"),
      h("button", { id: "tree-new-folder", disabled: !folder, onclick: () => start("folder") }, "New folder"),
      h("button", { id: "tree-rename", disabled: this.selection.size !== 1, onclick: () => only && start("rename", only) }, "Rename"),
      h("button", { id: "tree-delete", disabled: !this.selection.size, onclick: () => ((this.confirmingDelete = true), this.render()) }, "Delete"),
    );
  }

  private renderNode(entry: TreeEntry, depth: number, isRoot = false): HTMLElement {
    const expanded = entry.isDirectory && this.store.expanded.has(entry.path);
    const row = h(
      "div",
      {
        class: `tree-row${this.selection.has(entry.path) ? " selected" : ""}${isRoot ? " vault-root" : ""}`,
        style: `padding-left:${depth * 14 + 6}px`,
        draggable: isRoot ? undefined : "true",
      },
      h("span", { class: "tree-icon" }, entry.isDirectory ? (expanded ? "▾" : "▸") : "·"),
      h("span", { class: "tree-name" }, entry.name),
    );
    row.addEventListener("click", (e) => {
      if (isRoot) this.store.setActive(entry.path);
      if (e.ctrlKey || e.metaKey) {
        if (!this.selection.delete(entry.path)) this.selection.add(entry.path);
        return this.render();
      }
      this.selection = isRoot ? new Set() : new Set([entry.path]);
      if (entry.isDirectory) void this.store.toggle(entry.path);
      else void this.editor.open(entry.path);
      this.render();
    });
    if (!isRoot) row.addEventListener("dragstart", (e) => e.dataTransfer?.setData("text/x-vault-path", entry.path));
    if (entry.isDirectory) {
      row.addEventListener("dragover", (e) => e.preventDefault());
      row.addEventListener("drop", (e) => {
        e.preventDefault();
        const source = e.dataTransfer?.getData("text/x-vault-path");
        if (source) void this.moveInto(source, entry.path);
      });
    }
    const node = h("div", { class: "tree-node", "data-path": entry.path, "data-kind": entry.isDirectory ? "folder" : "file" }, row);
    if (expanded) {
      for (const child of this.store.listings.get(entry.path) ?? []) node.append(this.renderNode(child, depth + 1));
    }
    return node;
  }
}
