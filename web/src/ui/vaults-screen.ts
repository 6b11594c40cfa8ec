import type { DesktopBridge } from "../bridge/desktop-bridge";
import { isInside, joinPath, lastSegment, nameProblem, parentOf, pathInVault, renameSelection, vaultsInside } from "../logic/paths";
import { nameClash, type TreeEntry } from "../logic/tree";
import { ask } from "./dialog";
import { append, clear, debounce, h, type Screen } from "./dom";
import { Editor } from "./editor";
import { VAULTS_UPDATED_EVENT, VaultStore } from "./vault-store";

export const VAULT_REFRESH_DELAY_MS = 150;

// A name being typed for a new note or folder, or for a rename; `typed` and `error` keep what
// was refused and why.
type Naming = { kind: "note" | "folder" | "rename"; folder: string; target?: string; typed?: string; error?: string; busy?: boolean };

// How a move or rename ended: done; left by the user at the question; refused because the name
// is taken by an item that stays, or because a folder cannot be read; or failed on disk.
type MoveOutcome = "moved" | "left" | "exists" | "unreadable" | "failed";

// A name box's work: done, or the box stays open with what was typed and, maybe, why.
type NamingOutcome = { done: true } | { done: false; error?: string };

// Saved vaults, their file tree and the editor.
export class VaultsScreen implements Screen {
  readonly id = "vaults";
  readonly title = "Vaults";
  readonly root = h("div", { class: "screen vaults-screen", id: "vaults-screen" });
  readonly editor: Editor;
  private readonly sidebar = h("aside", { class: "vault-sidebar" });
  private readonly vaultList = h("ul", { class: "vault-list", id: "vault-list" });
  private readonly tree = h("div", { class: "file-tree", id: "file-tree", role: "tree", "aria-label": "Vault files", "aria-multiselectable": "true" });
  private readonly toolbar = h("div", { class: "tree-toolbar" });
  private selection = new Set<string>();
  private naming: Naming | undefined;
  // The row that holds the keyboard focus within the tree.
  private focused: string | undefined;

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

    const refresh = debounce(() => {
      void store.refresh();
      void this.editor.checkDisk();
    }, VAULT_REFRESH_DELAY_MS);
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
    if (!naming || naming.busy) return;
    naming.busy = true;
    try {
      const outcome = await this.makeNamed(naming, name.trim());
      if (!outcome.done) Object.assign(naming, { typed: name, error: outcome.error });
      else if (this.naming === naming) this.naming = undefined;
    } finally {
      naming.busy = false;
    }
    this.render();
  }

  // Makes, or renames to, the item a name box names. A name that exists is refused by a fresh
  // listing of the folder, never by the tree drawn earlier.
  private async makeNamed(naming: Naming, trimmed: string): Promise<NamingOutcome> {
    const problem = nameProblem(trimmed);
    if (problem) return { done: false, error: problem };
    const name = naming.kind === "note" && !trimmed.includes(".") ? `${trimmed}.md` : trimmed;
    const path = joinPath(naming.folder, name);
    const where = pathInVault(naming.folder, this.store.vaults);
    if (naming.kind === "rename") {
      const target = naming.target;
      if (!target || path === target) return { done: true };
      const outcome = await this.moveChecked(target, path);
      if (outcome === "moved") {
        this.selection = new Set([path]);
        this.focused = path;
        return { done: true };
      }
      const errors: Record<Exclude<MoveOutcome, "moved">, string | undefined> = {
        left: undefined,
        exists: `${name} already exists`,
        unreadable: `${where} cannot be read; nothing was renamed.`,
        failed: `${lastSegment(target)} could not be renamed.`,
      };
      return { done: false, error: errors[outcome] };
    }
    const listing = await this.bridge.fs.listDir(naming.folder);
    if (!listing) return { done: false, error: `${where} cannot be read; nothing was made.` };
    if (nameClash(listing, name) !== "free") return { done: false, error: `${name} already exists` };
    if (naming.kind === "note") {
      await this.bridge.fs.writeFile(path, "");
      await this.store.list(naming.folder);
      await this.editor.open(path);
    } else {
      await this.bridge.fs.createDir(path);
      await this.store.list(naming.folder);
    }
    return { done: true };
  }

  // Moves or renames `source` to `dest`, by fresh listings of both folders. A file standing at
  // `dest` is replaced only when the user says so, and the question names what would be lost;
  // any other item there stays, and nothing moves.
  private async moveChecked(source: string, dest: string): Promise<MoveOutcome> {
    const folder = parentOf(dest);
    const [listing, sourceListing] = await Promise.all([this.bridge.fs.listDir(folder), this.bridge.fs.listDir(parentOf(source))]);
    const moving = sourceListing?.find((entry) => entry.name === lastSegment(source));
    if (!listing || !moving) return "unreadable";
    const clash = nameClash(listing, lastSegment(dest), moving);
    if (clash === "taken") return "exists";
    if (clash === "replace" && !(await this.confirmReplace(source, dest))) return "left";
    if (!(await this.bridge.fs.moveItem(source, dest))) return "failed";
    this.editor.renamed(source, dest);
    await Promise.all([...new Set([parentOf(source), folder])].map((f) => this.store.list(f)));
    return "moved";
  }

  private confirmReplace(source: string, dest: string): Promise<boolean> {
    const name = lastSegment(dest);
    const unsaved = this.editor.hasUnsaved(dest);
    return ask({
      title: `Replace ${name}?`,
      details: [
        `${pathInVault(dest, this.store.vaults)} already exists. Replacing it with ${lastSegment(source)} deletes what it holds.`,
        ...(unsaved ? [`Your unsaved edits to ${name} are lost too.`] : []),
      ],
      choices: [
        { label: "Cancel", value: false, id: "replace-cancel" },
        { label: "Replace", value: true, id: "replace-confirm", kind: "danger" },
      ],
      dismissed: false,
    });
  }

  // What Delete would remove: selected items of saved vaults, never a vault itself, and no item
  // inside another one that goes anyway.
  private deleteTargets(): string[] {
    const vaults = this.store.vaults;
    const items = [...this.selection].filter((path) => !vaults.includes(path) && this.store.inVault(path, vaults));
    return items.filter((path) => !items.some((other) => other !== path && isInside(path, other)));
  }

  private async confirmDelete(): Promise<void> {
    const targets = this.deleteTargets();
    if (!targets.length) return;
    const vaults = this.store.vaults;
    const unsaved = targets.filter((path) => this.editor.hasUnsaved(path));
    // Vaults inside what goes are deleted with it: the question names them.
    const held = vaultsInside(targets, vaults);
    const heldNotes = targets.flatMap((target) => {
      const names = vaultsInside([target], vaults).map((vault) => lastSegment(vault) || vault);
      return names.length ? [`${pathInVault(target, vaults)}: it holds the vault${names.length > 1 ? "s" : ""} ${names.join(", ")}`] : [];
    });
    const confirmed = await ask({
      title: targets.length === 1 ? `Delete ${lastSegment(targets[0])}?` : `Delete these ${targets.length} items?`,
      details: [
        h("ul", { class: "dialog-list", id: "delete-targets" }, ...targets.map((path) => h("li", {}, pathInVault(path, vaults)))),
        "Deleted files and folders are removed from the disk, with everything inside them.",
        ...(heldNotes.length
          ? [h("ul", { class: "dialog-list", id: "delete-held-vaults" }, ...heldNotes.map((note) => h("li", {}, note))), "Those vaults are deleted with them and leave the vault list."]
          : []),
        ...(unsaved.length ? ["Unsaved changes in their open tabs are lost."] : []),
      ],
      choices: [
        { label: "Delete", value: true, id: "tree-delete-confirm", kind: "danger" },
        { label: "Cancel", value: false, id: "tree-delete-cancel", focused: true },
      ],
      dismissed: false,
    });
    if (confirmed) await this.deleteItems(targets, held);
  }

  private async deleteItems(targets: string[], heldVaults: string[]): Promise<void> {
    for (const path of targets) this.selection.delete(path);
    await Promise.all(targets.map((path) => this.bridge.fs.deleteItem(path)));
    targets.forEach((path) => this.editor.closeUnder(path));
    await Promise.all(heldVaults.map((vault) => this.store.remove(vault)));
    await Promise.all([...new Set(targets.map(parentOf))].map((folder) => this.store.list(folder)));
    this.render();
  }

  // A drop of a tree item onto a folder.
  private async moveInto(source: string, folder: string): Promise<void> {
    const dest = joinPath(folder, lastSegment(source));
    if (isInside(folder, source) || dest === source) return;
    const outcome = await this.moveChecked(source, dest);
    const name = lastSegment(source);
    const where = pathInVault(folder, this.store.vaults);
    const refusals: Partial<Record<MoveOutcome, string[]>> = {
      exists: [`${name} already exists in ${where}`, "Nothing was moved: only a file can take the place of a file."],
      unreadable: [`${name} was not moved`, `${where} or the folder of ${name} cannot be read.`],
      failed: [`${name} could not be moved`, `It stays where it was.`],
    };
    const refusal = refusals[outcome];
    if (refusal)
      await ask({
        title: refusal[0],
        details: refusal.slice(1),
        choices: [{ label: "OK", value: undefined, id: "move-refused-ok", kind: "primary" }],
        dismissed: undefined,
      });
  }

  private render(): void {
    const treeHadFocus = this.tree.contains(document.activeElement);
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
    const rows = this.rows();
    const focusable = rows.find((row) => row.dataset.path === this.focused) ?? rows[0];
    if (focusable) {
      focusable.tabIndex = 0;
      if (treeHadFocus) focusable.focus();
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
          h("button", { class: "vault-remove", title: "Remove from the list (the folder stays on disk)", onclick: () => this.store.remove(vault) }, "×"),
        ),
      );
    }
  }

  private renderToolbar(): void {
    clear(this.toolbar);
    if (this.naming) return this.renderNaming(this.naming);
    const folder = this.selectedFolder();
    const [only] = this.selection;
    const deletable = this.deleteTargets().length;
    // Short labels, so that the four fit the sidebar of the narrowest window.
    this.toolbar.append(
      h("button", { id: "tree-new-note", title: "New note", "aria-label": "New note", disabled: !folder, onclick: () => this.startNaming("note") }, "+ Note"),
      h("button", { id: "tree-new-folder", title: "New folder", "aria-label": "New folder", disabled: !folder, onclick: () => this.startNaming("folder") }, "+ Folder"),
      h("button", { id: "tree-rename", disabled: this.selection.size !== 1, onclick: () => only && this.startNaming("rename", only) }, "Rename"),
      h("button", { id: "tree-delete", disabled: !deletable, onclick: () => this.confirmDelete() }, "Delete"),
    );
  }

  private startNaming(kind: Naming["kind"], target?: string): void {
    const folder = target ? parentOf(target) : this.selectedFolder();
    if (!folder) return;
    this.naming = { kind, folder, target };
    this.render();
  }

  private renderNaming(naming: Naming): void {
    const where = pathInVault(naming.folder, this.store.vaults);
    const label =
      naming.kind === "note" ? `New note in ${where}` : naming.kind === "folder" ? `New folder in ${where}` : `Rename ${lastSegment(naming.target ?? "")}`;
    const input = h("input", {
      id: "tree-name-input",
      "aria-label": label,
      placeholder: naming.kind === "folder" ? "Folder name" : naming.kind === "note" ? "Note name (.md is added)" : "New name",
      value: naming.typed ?? (naming.target ? lastSegment(naming.target) : ""),
    }) as HTMLInputElement;
    // The tree is drawn again on every change in the vault; what was typed stays.
    input.addEventListener("input", () => (naming.typed = input.value));
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") void this.submitName(input.value);
      if (e.key === "Escape") {
        this.naming = undefined;
        this.render();
      }
    });
    append(
      this.toolbar,
      h("label", { class: "naming-label", for: "tree-name-input", id: "tree-name-label" }, label),
      input,
      h("button", { onclick: () => this.submitName(input.value) }, "OK"),
      naming.error ? h("p", { class: "naming-error", id: "tree-name-error", role: "alert" }, naming.error) : null,
    );
    queueMicrotask(() => {
      input.focus();
      // A rename starts with the name selected, its extension left out; a box drawn again
      // (the vault changed) keeps what was typed, with the caret after it.
      if (naming.typed !== undefined) input.setSelectionRange(input.value.length, input.value.length);
      else if (naming.target) input.setSelectionRange(...renameSelection(input.value, this.entryAt(naming.target)?.isDirectory ?? false));
    });
  }

  // Every visible row of the tree, in order.
  private rows(): HTMLElement[] {
    return [...this.tree.querySelectorAll<HTMLElement>(".tree-row")];
  }

  // A click or Enter: a vault becomes the active one, a folder opens or closes, a file opens.
  // With Ctrl (or Space from the keyboard) an item joins or leaves the selection; a vault
  // itself never does.
  private activate(entry: TreeEntry, isRoot: boolean, additive: boolean): void {
    this.focused = entry.path;
    if (isRoot) this.store.setActive(entry.path);
    if (additive) {
      if (!isRoot && !this.selection.delete(entry.path)) this.selection.add(entry.path);
      return this.render();
    }
    this.selection = isRoot ? new Set() : new Set([entry.path]);
    if (entry.isDirectory) void this.store.toggle(entry.path);
    else void this.editor.open(entry.path);
    this.render();
  }

  private onTreeKey(e: KeyboardEvent, entry: TreeEntry, isRoot: boolean): void {
    const rows = this.rows();
    const at = rows.findIndex((row) => row.dataset.path === entry.path);
    const expanded = entry.isDirectory && this.store.expanded.has(entry.path);
    const moveTo = (index: number) => {
      const row = rows[Math.max(0, Math.min(rows.length - 1, index))];
      if (!row) return;
      rows.forEach((r) => (r.tabIndex = -1));
      row.tabIndex = 0;
      this.focused = row.dataset.path;
      row.focus();
    };
    switch (e.key) {
      case "ArrowDown":
        moveTo(at + 1);
        break;
      case "ArrowUp":
        moveTo(at - 1);
        break;
      case "Home":
        moveTo(0);
        break;
      case "End":
        moveTo(rows.length - 1);
        break;
      case "ArrowRight":
        if (entry.isDirectory && !expanded) void this.store.toggle(entry.path);
        else if (expanded) moveTo(at + 1);
        break;
      case "ArrowLeft":
        if (expanded) void this.store.toggle(entry.path);
        else if (!isRoot) moveTo(rows.findIndex((row) => row.dataset.path === parentOf(entry.path)));
        break;
      case "Enter":
        this.activate(entry, isRoot, false);
        break;
      case " ":
        this.activate(entry, isRoot, true);
        break;
      case "Delete":
        void this.confirmDelete();
        break;
      case "F2":
        if (!isRoot) this.startNaming("rename", entry.path);
        break;
      default:
        return;
    }
    e.preventDefault();
  }

  private renderNode(entry: TreeEntry, depth: number, isRoot = false): HTMLElement {
    const expanded = entry.isDirectory && this.store.expanded.has(entry.path);
    const row = h(
      "div",
      {
        class: `tree-row${this.selection.has(entry.path) ? " selected" : ""}${isRoot ? " vault-root" : ""}`,
        style: `padding-left:${depth * 14 + 6}px`,
        draggable: isRoot ? undefined : "true",
        role: "treeitem",
        tabindex: -1,
        "data-path": entry.path,
        "aria-level": depth + 1,
        "aria-selected": String(this.selection.has(entry.path)),
        "aria-expanded": entry.isDirectory ? String(expanded) : undefined,
      },
      h("span", { class: "tree-icon", "aria-hidden": "true" }, entry.isDirectory ? (expanded ? "▾" : "▸") : "·"),
      // A name too long for the tree is cut; the whole name (a vault's folder) is its tooltip.
      h("span", { class: "tree-name", title: isRoot ? entry.path : entry.name }, entry.name),
    );
    row.addEventListener("click", (e) => this.activate(entry, isRoot, e.ctrlKey || e.metaKey));
    row.addEventListener("keydown", (e) => this.onTreeKey(e, entry, isRoot));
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
