import type { DesktopBridge } from "../bridge/desktop-bridge";
import { base64ToBytes, bytesToBase64 } from "../bridge/base64";
import { findDefinition } from "../logic/quick-open";
import { importSpecifierOnLine, probeImport, resolveImport } from "../logic/import-probe";
import { applyEdit, lineEndOf, toEditorText, type LineEnd } from "../logic/line-ends";
import { isInside, lastSegment, parentOf } from "../logic/paths";
import { unsavedSummary } from "../logic/unsaved";
import { ask } from "./dialog";
import { clear, h } from "./dom";
import { imageType, isTextFile } from "./file-kinds";

// How the file on disk stands against what its tab last read or wrote.
type DiskState = "same" | "changed" | "gone";

interface OpenFile {
  path: string;
  kind: "text" | "binary";
  // What the tab shows: a text as its text box holds it (every line end "\n"), bytes as Base64.
  content: string;
  // `content` as last read or written; the tab has unsaved edits while the two differ.
  saved: string;
  // The file's text (or Base64) exactly as last read or written.
  disk: string;
  lineEnd: LineEnd;
  onDisk: DiskState;
  // Why a file of a text type is shown as bytes.
  notText?: boolean;
  // The tab's reads and writes of its file, one after another.
  queue: Promise<unknown>;
  saving?: boolean;
}

// The file as read now: its kind and content, or why there is none.
type DiskRead = { kind: OpenFile["kind"]; text: string; notText: boolean } | "gone" | "unreadable";

type CloseChoice = "save" | "discard" | "cancel";
type ChangedChoice = "overwrite" | "reload" | "cancel";

const isDirty = (file: OpenFile) => file.kind === "text" && file.content !== file.saved;

function fileFrom(path: string, read: Exclude<DiskRead, string>): OpenFile {
  const file = { path, queue: Promise.resolve() } as OpenFile;
  takeRead(file, read);
  return file;
}

// The tab takes the file as read: it shows it as it is on disk now.
function takeRead(file: OpenFile, read: Exclude<DiskRead, string>): void {
  file.kind = read.kind;
  file.disk = read.text;
  file.content = file.saved = read.kind === "text" ? toEditorText(read.text) : read.text;
  file.lineEnd = lineEndOf(read.text);
  file.notText = read.notText;
  file.onDisk = "same";
}

// The editor's tabs: text files are read and saved as UTF-8, other files go through Base64.
export class Editor {
  readonly root = h("section", { class: "editor", id: "editor" });
  private readonly tabs = h("div", { class: "editor-tabs", id: "editor-tabs" });
  private readonly body = h("div", { class: "editor-body" });
  private readonly status = h("div", { class: "editor-status", id: "editor-status", role: "status" });
  private readonly diskNotice = h("div", { class: "editor-disk-notice", id: "editor-disk-notice", role: "alert" });
  private files: OpenFile[] = [];
  private current: OpenFile | undefined;
  private textArea: HTMLTextAreaElement | undefined;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly activeVault: () => string | null,
    private readonly vaults: () => string[],
    private readonly onOpened: (path: string) => void,
  ) {
    // The status line keeps its place below the file, so that a message never moves the text.
    this.root.append(this.tabs, this.diskNotice, this.body, this.status);
    // Closing or reloading the window with unsaved edits asks first; the window's question
    // names the files.
    window.addEventListener("beforeunload", (e) => {
      const unsaved = this.unsavedPaths();
      if (!unsaved.length) return;
      e.preventDefault();
      e.returnValue = unsavedSummary(unsaved);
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

  // Shows a file in its tab; `focus` puts the keyboard focus into it (opened from quick open).
  async open(path: string, line?: number, focus = false): Promise<void> {
    let file = this.files.find((f) => f.path === path);
    if (file) void this.follow(file);
    else {
      const read = await this.readDisk(path);
      if (typeof read === "string") {
        this.setStatus(`Could not open ${lastSegment(path)}: it cannot be read.`);
        return;
      }
      file = this.files.find((f) => f.path === path);
      if (!file) this.files.push((file = fileFrom(path, read)));
    }
    if (file !== this.current) this.setStatus("");
    this.current = file;
    this.onOpened(path);
    this.render();
    if (line && this.textArea) this.goToLine(line);
    else if (focus) (this.textArea ?? this.body.querySelector("button"))?.focus();
  }

  // Text types are read as UTF-8; one that is not valid UTF-8 is read again as bytes. A file
  // that reads neither way is gone when its folder no longer lists it.
  private async readDisk(path: string): Promise<DiskRead> {
    const textType = isTextFile(path);
    if (textType) {
      const text = await this.bridge.fs.readFile(path, "utf-8");
      if (text !== undefined) return { kind: "text", text, notText: false };
    }
    const bytes = await this.bridge.fs.readFile(path, "base64");
    if (bytes !== undefined) return { kind: "binary", text: bytes, notText: textType };
    const listing = await this.bridge.fs.listDir(parentOf(path));
    return listing?.some((entry) => entry.name === lastSegment(path)) ? "unreadable" : "gone";
  }

  // Runs `work` on the tab's file once its earlier reads and writes are done.
  private inOrder<T>(file: OpenFile, work: () => Promise<T>): Promise<T> {
    const next = file.queue.catch(() => undefined).then(work);
    file.queue = next;
    return next;
  }

  // Every tab looks at its file again (after a change on disk was reported).
  async checkDisk(): Promise<void> {
    await Promise.all(this.files.map((file) => this.follow(file)));
  }

  // Reads the tab's file again: a tab without unsaved edits shows what is on disk now; one with
  // edits keeps them and shows that the file changed, or is gone.
  private follow(file: OpenFile): Promise<void> {
    return this.inOrder(file, async () => {
      const read = await this.readDisk(file.path);
      if (!this.files.includes(file)) return;
      const was = { kind: file.kind, content: file.content, onDisk: file.onDisk };
      if (read === "gone") file.onDisk = "gone";
      else if (read === "unreadable") file.onDisk = "changed";
      else if (read.kind === file.kind && read.text === file.disk) file.onDisk = "same";
      else if (isDirty(file)) file.onDisk = "changed";
      else takeRead(file, read);
      if (file.kind !== was.kind || file.content !== was.content) this.showNewContent(file, was.kind);
      else if (file.onDisk !== was.onDisk) this.showDiskState();
    });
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

  private askOverwrite(file: OpenFile): Promise<ChangedChoice> {
    const name = lastSegment(file.path);
    return ask<ChangedChoice>({
      title: `${name} changed on disk`,
      details: [
        `${file.path} was changed by another program after this tab read it.`,
        isDirty(file)
          ? "Overwrite it with your edits, or reload it from disk and discard your edits."
          : "Overwrite it with the text of this tab, or reload it from disk.",
      ],
      choices: [
        { label: "Cancel", value: "cancel", id: "changed-cancel" },
        { label: "Overwrite", value: "overwrite", id: "changed-overwrite", kind: "danger" },
        { label: "Reload from disk", value: "reload", id: "changed-reload" },
      ],
      dismissed: "cancel",
    });
  }

  private askToWriteAgain(file: OpenFile): Promise<boolean> {
    const name = lastSegment(file.path);
    return ask<boolean>({
      title: `${name} is no longer on disk`,
      details: [`${file.path} was deleted or moved by another program. Saving writes this tab's text there again.`],
      choices: [
        { label: "Cancel", value: false, id: "gone-cancel" },
        { label: `Save ${name} again`, value: true, id: "gone-save", kind: "primary" },
      ],
      dismissed: false,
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

  // Saves a tab: true once its text is on disk. The file is read first; when it changed or went
  // away since the tab read or wrote it, the user decides.
  private async write(file: OpenFile): Promise<boolean> {
    if (file.saving) return false;
    file.saving = true;
    try {
      return await this.inOrder(file, () => this.writeChecked(file));
    } finally {
      file.saving = false;
    }
  }

  private async writeChecked(file: OpenFile): Promise<boolean> {
    const name = lastSegment(file.path);
    const read = await this.readDisk(file.path);
    if (!this.files.includes(file)) return false;
    if (read === "gone") {
      file.onDisk = "gone";
      this.showDiskState();
      if (!(await this.askToWriteAgain(file))) return false;
    } else if (read === "unreadable" || read.kind !== file.kind || read.text !== file.disk) {
      if (read !== "unreadable" && !isDirty(file)) {
        this.takeNewContent(file, read);
        this.setStatus(`${name} changed on disk; the tab shows it as it is now.`);
        return false;
      }
      file.onDisk = "changed";
      this.showDiskState();
      const choice = await this.askOverwrite(file);
      if (choice === "cancel") return false;
      if (choice === "reload") {
        const fresh = await this.readDisk(file.path);
        if (typeof fresh === "string") this.setStatus(`Could not reload ${name}: it cannot be read.`);
        else {
          this.takeNewContent(file, fresh);
          this.setStatus(`Reloaded ${name} from disk`);
        }
        return false;
      }
    }
    const content = file.content;
    const text = applyEdit(file.disk, file.saved, content, file.lineEnd);
    const written = Boolean(await this.bridge.fs.writeFile(file.path, text));
    if (written) {
      file.disk = text;
      file.saved = content;
      file.onDisk = "same";
    }
    this.setStatus(written ? `Saved ${name}` : `Could not save ${name}`);
    this.showDiskState();
    return written;
  }

  private takeNewContent(file: OpenFile, read: Exclude<DiskRead, string>): void {
    const kind = file.kind;
    takeRead(file, read);
    this.showNewContent(file, kind);
  }

  // Shows a tab's new content. The text box of the file shown keeps its place and focus.
  private showNewContent(file: OpenFile, kindBefore: OpenFile["kind"]): void {
    const area = this.textArea;
    if (file !== this.current || !area || file.kind !== "text" || kindBefore !== "text") {
      if (file === this.current) this.render();
      else this.renderTabs();
      return;
    }
    const { selectionStart, selectionEnd, scrollTop } = area;
    area.value = file.content;
    area.setSelectionRange(Math.min(selectionStart, area.value.length), Math.min(selectionEnd, area.value.length));
    area.scrollTop = scrollTop;
    this.showDiskState();
  }

  private async replaceBinary(file: OpenFile, picked: File): Promise<void> {
    const bytes = new Uint8Array(await picked.arrayBuffer());
    const encoded = bytesToBase64(bytes);
    const written = await this.inOrder(file, async () => Boolean(await this.bridge.fs.writeFile(file.path, encoded, "base64")));
    if (written) {
      file.content = file.saved = file.disk = encoded;
      file.onDisk = "same";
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

  // The tabs, and what the file shown is like on disk.
  private showDiskState(): void {
    this.renderTabs();
    this.renderDiskNotice();
  }

  private renderDiskNotice(): void {
    clear(this.diskNotice);
    const file = this.current;
    const name = file ? lastSegment(file.path) : "";
    if (file?.onDisk === "changed")
      this.diskNotice.append(
        isDirty(file)
          ? `${name} changed on disk. Your edits are kept; saving asks whether to overwrite the file or reload it.`
          : `${name} changed on disk and cannot be read now.`,
      );
    else if (file?.onDisk === "gone")
      this.diskNotice.append(`${name} is no longer on disk: it was deleted or moved. The text is kept here; saving asks before writing it again.`);
  }

  private renderTabs(): void {
    clear(this.tabs);
    for (const file of this.files) {
      const dirty = isDirty(file);
      const disk = DISK_MARKS[file.onDisk];
      this.tabs.append(
        h(
          "div",
          { class: `editor-tab${file === this.current ? " active" : ""}`, "data-path": file.path, "data-disk": file.onDisk, title: file.path },
          h("button", { class: "tab-title", onclick: () => this.open(file.path) }, lastSegment(file.path) + (dirty ? " •" : "")),
          disk ? h("span", { class: "tab-disk", title: disk }, disk) : null,
          h("button", { class: "tab-close", title: "Close", onclick: () => this.close(file.path) }, "×"),
        ),
      );
    }
    // At narrow widths the strip scrolls; the file shown keeps its tab in sight.
    this.tabs.querySelector(".editor-tab.active")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }

  private render(): void {
    this.showDiskState();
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
        this.showDiskState();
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

// What a tab says of its file on disk, when that is not what the tab last read or wrote.
const DISK_MARKS: Record<DiskState, string | undefined> = {
  same: undefined,
  changed: "changed on disk",
  gone: "deleted from disk",
};

const byteCount = (n: number) => `${n} byte${n === 1 ? "" : "s"}`;

function wordAt(text: string, at: number): string {
  const isWord = (c: string | undefined) => c !== undefined && /[A-Za-z0-9_$]/.test(c);
  let start = at;
  let end = at;
  while (isWord(text[start - 1])) start--;
  while (isWord(text[end])) end++;
  return text.slice(start, end);
}
