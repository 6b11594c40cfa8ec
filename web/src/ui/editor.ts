import type { DesktopBridge } from "../bridge/desktop-bridge";
import { base64ToBytes, bytesToBase64 } from "../bridge/base64";
import { findDefinition } from "../logic/quick-open";
import { importSpecifierOnLine, probeImport, resolveImport } from "../logic/import-probe";
import { isInside, lastSegment } from "../logic/paths";
import { ask } from "./dialog";
import { clear, h } from "./dom";
import { imageType, isTextFile } from "./file-kinds";

interface OpenFile {
  path: string;
  kind: "text" | "binary";
  content: string;
  saved: string;
  // Why a file of a text type is shown as bytes.
  notText?: boolean;
}

type CloseChoice = "save" | "discard" | "cancel";

const isDirty = (file: OpenFile) => file.kind === "text" && file.content !== file.saved;

// The editor's tabs: text files are read and saved as UTF-8, other files go through Base64.
export class Editor {
  readonly root = h("section", { class: "editor", id: "editor" });
  private readonly tabs = h("div", { class: "editor-tabs", id: "editor-tabs" });
  private readonly body = h("div", { class: "editor-body" });
  private readonly status = h("div", { class: "editor-status", id: "editor-status", role: "status" });
  private files: OpenFile[] = [];
  private current: OpenFile | undefined;
  private textArea: HTMLTextAreaElement | undefined;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly activeVault: () => string | null,
    private readonly vaults: () => string[],
    private readonly onOpened: (path: string) => void,
  ) {
    this.root.append(this.tabs, this.status, this.body);
    // Closing or reloading the window with unsaved edits asks first.
    window.addEventListener("beforeunload", (e) => {
      if (!this.hasUnsaved()) return;
      e.preventDefault();
      e.returnValue = "There are unsaved changes.";
    });
    this.render();
  }

  // Whether any open file (or any under `path`) has edits that are not saved.
  hasUnsaved(path?: string): boolean {
    return this.unsavedPaths().some((f) => path === undefined || isInside(f, path));
  }

  // The paths of the tabs with unsaved edits, in tab order.
  unsavedPaths(): string[] {
    return this.files.filter(isDirty).map((f) => f.path);
  }

  async open(path: string, line?: number): Promise<void> {
    let file = this.files.find((f) => f.path === path);
    if (!file) {
      const read = await this.read(path);
      if (!read) {
        this.setStatus(`Could not open ${lastSegment(path)}: it cannot be read.`);
        return;
      }
      file = this.files.find((f) => f.path === path) ?? read;
      if (file === read) this.files.push(file);
    }
    if (file !== this.current) this.setStatus("");
    this.current = file;
    this.onOpened(path);
    this.render();
    if (line && this.textArea) this.goToLine(line);
  }

  // Text types are read as UTF-8; one that is not valid UTF-8 is read again as bytes.
  private async read(path: string): Promise<OpenFile | undefined> {
    if (isTextFile(path)) {
      const text = await this.bridge.fs.readFile(path, "utf-8");
      if (text !== undefined) return { path, kind: "text", content: text, saved: text };
    }
    const bytes = await this.bridge.fs.readFile(path, "base64");
    if (bytes === undefined) return undefined;
    return { path, kind: "binary", content: bytes, saved: bytes, notText: isTextFile(path) };
  }

  // Closes a tab; unsaved edits are saved or dropped only when the user says so.
  async close(path: string): Promise<void> {
    const file = this.files.find((f) => f.path === path);
    if (!file) return;
    if (isDirty(file)) {
      const choice = await this.askBeforeClosing(file);
      if (choice === "cancel" || (choice === "save" && !(await this.write(file)))) return;
    }
    this.drop(file);
  }

  private askBeforeClosing(file: OpenFile): Promise<CloseChoice> {
    return ask<CloseChoice>({
      title: `Save the changes to ${lastSegment(file.path)}?`,
      details: [`${file.path} has changes that are not saved. They are lost unless you save them.`],
      choices: [
        { label: "Save", value: "save", id: "unsaved-save", kind: "primary" },
        { label: "Discard changes", value: "discard", id: "unsaved-discard", kind: "danger" },
        { label: "Cancel", value: "cancel", id: "unsaved-cancel" },
      ],
      dismissed: "cancel",
    });
  }

  private drop(file: OpenFile): void {
    this.files = this.files.filter((f) => f !== file);
    if (this.current === file) {
      this.current = this.files.at(-1);
      this.setStatus("");
    }
    this.render();
  }

  // Closes the tabs of a deleted file or folder.
  closeUnder(path: string): void {
    this.files.filter((f) => isInside(f.path, path)).forEach((f) => this.drop(f));
  }

  // Follows a rename or move of a file or folder. What the move replaced loses its tabs: one
  // tab per path.
  renamed(from: string, to: string): void {
    const moved = this.files.filter((f) => isInside(f.path, from));
    this.files.filter((f) => !moved.includes(f) && isInside(f.path, to)).forEach((f) => this.drop(f));
    for (const file of moved) file.path = to + file.path.slice(from.length);
    this.render();
  }

  async save(): Promise<void> {
    const file = this.current;
    if (file?.kind === "text") await this.write(file);
  }

  private async write(file: OpenFile): Promise<boolean> {
    const content = file.content;
    const written = Boolean(await this.bridge.fs.writeFile(file.path, content));
    if (written) file.saved = content;
    this.setStatus(written ? `Saved ${lastSegment(file.path)}` : `Could not save ${lastSegment(file.path)}`);
    this.renderTabs();
    return written;
  }

  private async replaceBinary(file: OpenFile, picked: File): Promise<void> {
    const bytes = new Uint8Array(await picked.arrayBuffer());
    const encoded = bytesToBase64(bytes);
    if (await this.bridge.fs.writeFile(file.path, encoded, "base64")) {
      file.content = file.saved = encoded;
      this.setStatus(`Saved ${lastSegment(file.path)}`);
      this.render();
    } else this.setStatus(`Could not save ${lastSegment(file.path)}`);
  }

  // F12: an import line goes to the imported file, any other word to its definition.
  async goToDefinition(): Promise<void> {
    const file = this.current;
    const area = this.textArea;
    if (!file || !area) return;
    const before = area.value.slice(0, area.selectionStart);
    const lineStart = before.lastIndexOf("\n") + 1;
    const lineEnd = area.value.indexOf("\n", area.selectionStart);
    const line = area.value.slice(lineStart, lineEnd < 0 ? undefined : lineEnd);
    const specifier = importSpecifierOnLine(line);
    if (specifier) {
      const target = resolveImport(file.path, specifier);
      if (target) {
        const found = await probeImport((p) => this.bridge.fs.readFile(p), target);
        if (found) return this.open(found.path);
      }
    }
    const symbol = wordAt(area.value, area.selectionStart);
    const vault = this.vaults().find((v) => isInside(file.path, v)) ?? this.activeVault();
    if (!symbol || !vault) return;
    const hit = await findDefinition((v, q, limit) => this.bridge.fs.searchVaultFiles(v, q, limit), vault, symbol);
    if (hit) await this.open(hit.fullPath, hit.lineNumber);
    else this.setStatus(`No definition of ${symbol}`);
  }

  private goToLine(line: number): void {
    const area = this.textArea!;
    const lines = area.value.split("\n");
    const offset = lines.slice(0, line - 1).reduce((n, l) => n + l.length + 1, 0);
    area.focus();
    area.setSelectionRange(offset, offset + (lines[line - 1]?.length ?? 0));
  }

  private setStatus(text: string): void {
    this.status.textContent = text;
  }

  private renderTabs(): void {
    clear(this.tabs);
    for (const file of this.files) {
      const dirty = isDirty(file);
      this.tabs.append(
        h(
          "div",
          { class: `editor-tab${file === this.current ? " active" : ""}`, "data-path": file.path, title: file.path },
          h("button", { class: "tab-title", onclick: () => this.open(file.path) }, lastSegment(file.path) + (dirty ? " •" : "")),
          h("button", { class: "tab-close", title: "Close", onclick: () => this.close(file.path) }, "×"),
        ),
      );
    }
    // At narrow widths the strip scrolls; the file shown keeps its tab in sight.
    this.tabs.querySelector(".editor-tab.active")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }

  private render(): void {
    this.renderTabs();
    clear(this.body);
    this.textArea = undefined;
    const file = this.current;
    if (!file) {
      this.body.append(h("p", { class: "empty" }, "Open a file from the tree or with Ctrl+P."));
      return;
    }
    const header = h("div", { class: "editor-header" }, h("span", { id: "editor-path", title: file.path }, file.path));
    if (file.kind === "text") {
      const area = h("textarea", { id: "editor-text", spellcheck: "false" }) as HTMLTextAreaElement;
      area.value = file.content;
      area.addEventListener("input", () => {
        file.content = area.value;
        this.renderTabs();
      });
      area.addEventListener("keydown", (e) => {
        if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
          e.preventDefault();
          void this.save();
        } else if (e.key === "F12") {
          e.preventDefault();
          void this.goToDefinition();
        }
      });
      this.textArea = area;
      header.append(
        h("button", { id: "editor-goto", title: "Go to definition (F12)", onclick: () => this.goToDefinition() }, "Go to definition"),
        h("button", { id: "editor-save", class: "primary", onclick: () => this.save() }, "Save"),
      );
      this.body.append(header, area);
      return;
    }
    const bytes = base64ToBytes(file.content);
    const type = imageType(file.path);
    const picker = h("input", { type: "file", class: "hidden-input" }) as HTMLInputElement;
    picker.addEventListener("change", () => {
      if (picker.files?.[0]) void this.replaceBinary(file, picker.files[0]);
    });
    header.append(
      h("button", { id: "editor-save-copy", onclick: () => this.bridge.fs.saveFile(bytes, file.path) }, "Save a copy…"),
      h("button", { onclick: () => picker.click() }, "Replace…"),
      picker,
    );
    this.body.append(
      header,
      type
        ? h("img", { class: "preview", src: `data:${type};base64,${file.content}`, alt: lastSegment(file.path) })
        : h(
            "p",
            { class: "binary-info", id: "editor-binary-info" },
            file.notText ? `This file is not valid UTF-8 text, so it is shown as bytes: ${byteCount(bytes.length)}.` : `Binary file, ${byteCount(bytes.length)}.`,
          ),
    );
  }
}

const byteCount = (n: number) => `${n} byte${n === 1 ? "" : "s"}`;

function wordAt(text: string, at: number): string {
  const isWord = (c: string | undefined) => c !== undefined && /[A-Za-z0-9_$]/.test(c);
  let start = at;
  let end = at;
  while (isWord(text[start - 1])) start--;
  while (isWord(text[end])) end++;
  return text.slice(start, end);
}
