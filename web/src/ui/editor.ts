import type { DesktopBridge } from "../bridge/desktop-bridge";
import { base64ToBytes, bytesToBase64 } from "../bridge/base64";
import { findDefinition } from "../logic/quick-open";
import { importSpecifierOnLine, probeImport, resolveImport } from "../logic/import-probe";
import { isInside, lastSegment } from "../logic/paths";
import { clear, h } from "./dom";
import { imageType, isTextFile } from "./file-kinds";

interface OpenFile {
  path: string;
  kind: "text" | "binary";
  content: string;
  saved: string;
}

// The editor's tabs: text files are read and saved as UTF-8, other files go through Base64.
export class Editor {
  readonly root = h("section", { class: "editor", id: "editor" });
  private readonly tabs = h("div", { class: "editor-tabs", id: "editor-tabs" });
  private readonly body = h("div", { class: "editor-body" });
  private readonly status = h("span", { class: "editor-status", id: "editor-status" });
  private files: OpenFile[] = [];
  private current: OpenFile | undefined;
  private textArea: HTMLTextAreaElement | undefined;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly activeVault: () => string | null,
    private readonly vaults: () => string[],
    private readonly onOpened: (path: string) => void,
  ) {
    this.root.append(this.tabs, this.body);
    this.render();
  }

  async open(path: string, line?: number): Promise<void> {
    let file = this.files.find((f) => f.path === path);
    if (!file) {
      const text = isTextFile(path);
      const content = await this.bridge.fs.readFile(path, text ? "utf-8" : "base64");
      if (content === undefined) {
        this.setStatus(`Could not open ${lastSegment(path)}`);
        return;
      }
      file = { path, kind: text ? "text" : "binary", content, saved: content };
      this.files.push(file);
    }
    this.current = file;
    this.onOpened(path);
    this.render();
    if (line && this.textArea) this.goToLine(line);
  }

  close(path: string): void {
    this.files = this.files.filter((f) => f.path !== path);
    if (this.current?.path === path) this.current = this.files.at(-1);
    this.render();
  }

  // Closes the tabs of a removed file or folder.
  closeUnder(path: string): void {
    const closing = this.files.filter((f) => isInside(f.path, path)).map((f) => f.path);
    closing.forEach((p) => this.close(p));
  }

  // Follows a rename or move of a file or folder.
  renamed(from: string, to: string): void {
    for (const file of this.files) if (isInside(file.path, from)) file.path = to + file.path.slice(from.length);
    this.render();
  }

  async save(): Promise<void> {
    const file = this.current;
    if (!file || file.kind !== "text") return;
    const content = this.textArea?.value ?? file.content;
    const written = await this.bridge.fs.writeFile(file.path, content);
    if (written) {
      file.content = file.saved = content;
      this.setStatus("Saved");
    } else this.setStatus("Not saved");
    this.renderTabs();
  }

  private async replaceBinary(file: OpenFile, picked: File): Promise<void> {
    const bytes = new Uint8Array(await picked.arrayBuffer());
    const encoded = bytesToBase64(bytes);
    if (await this.bridge.fs.writeFile(file.path, encoded, "base64")) {
      file.content = file.saved = encoded;
      this.setStatus("Saved");
      this.render();
    } else this.setStatus("Not saved");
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
      const dirty = file.kind === "text" && file.content !== file.saved;
      this.tabs.append(
        h(
          "div",
          { class: `editor-tab${file === this.current ? " active" : ""}`, "data-path": file.path },
          h("button", { class: "tab-title", onclick: () => this.open(file.path) }, lastSegment(file.path) + (dirty ? " •" : "")),
          h("button", { class: "tab-close", title: "Close", onclick: () => this.close(file.path) }, "×"),
        ),
      );
    }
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
    const header = h("div", { class: "editor-header" }, h("span", { id: "editor-path" }, file.path), this.status);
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
      h("button", { onclick: () => this.bridge.fs.saveFile(bytes, lastSegment(file.path)) }, "Save a copy…"),
      h("button", { onclick: () => picker.click() }, "Replace…"),
      picker,
    );
    this.body.append(
      header,
      type
        ? h("img", { class: "preview", src: `data:${type};base64,${file.content}`, alt: lastSegment(file.path) })
        : h("p", { class: "binary-info" }, `Binary file, ${bytes.length} bytes.`),
    );
  }
}

function wordAt(text: string, at: number): string {
  const isWord = (c: string | undefined) => c !== undefined && /[A-Za-z0-9_$]/.test(c);
  let start = at;
  let end = at;
  while (isWord(text[start - 1])) start--;
  while (isWord(text[end])) end++;
  return text.slice(start, end);
}
