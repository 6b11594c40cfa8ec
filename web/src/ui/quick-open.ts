import type { DesktopBridge } from "../bridge/desktop-bridge";
import { QUICK_OPEN_DEBOUNCE_MS, quickOpenResults, rememberRecent, type SearchHit } from "../logic/quick-open";
import { lastSegment } from "../logic/paths";
import { clear, debounce, h } from "./dom";
import type { VaultStore } from "./vault-store";

export const RECENT_FILES_KEY = "kestrune:recent-files";
const ALL_VAULTS = "";

// The Ctrl+P palette: file names as you type, content hits with their line.
export class QuickOpen {
  readonly root = h("div", { class: "quick-open hidden", id: "quick-open" });
  private readonly input = h("input", { id: "quick-open-input", placeholder: "Search files by name — start with ? to search contents" }) as HTMLInputElement;
  private readonly scope = h("select", { id: "quick-open-scope" }) as HTMLSelectElement;
  private readonly list = h("ul", { id: "quick-open-results" });
  private hits: SearchHit[] = [];
  private highlighted = 0;
  private generation = 0;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly store: VaultStore,
    private readonly storage: Storage,
    private readonly open: (hit: SearchHit) => void,
  ) {
    const search = debounce(() => void this.search(), QUICK_OPEN_DEBOUNCE_MS);
    this.input.addEventListener("input", search);
    this.scope.addEventListener("change", search);
    this.input.addEventListener("keydown", (e) => {
      if (e.key === "Escape") this.hide();
      else if (e.key === "ArrowDown") this.move(1, e);
      else if (e.key === "ArrowUp") this.move(-1, e);
      else if (e.key === "Enter" && this.hits[this.highlighted]) this.choose(this.hits[this.highlighted]);
    });
    this.root.addEventListener("click", (e) => {
      if (e.target === this.root) this.hide();
    });
    this.root.append(h("div", { class: "quick-open-box" }, h("div", { class: "quick-open-bar" }, this.input, this.scope), this.list));
  }

  get recent(): SearchHit[] {
    try {
      const stored = JSON.parse(this.storage.getItem(RECENT_FILES_KEY) ?? "[]");
      return Array.isArray(stored) ? stored : [];
    } catch {
      return [];
    }
  }

  remember(path: string): void {
    const vault = this.store.vaults.find((v) => path.startsWith(v + "/"));
    const hit = { name: lastSegment(path), relativePath: vault ? path.slice(vault.length + 1) : path, fullPath: path };
    this.storage.setItem(RECENT_FILES_KEY, JSON.stringify(rememberRecent(this.recent, hit)));
  }

  show(): void {
    clear(this.scope);
    this.scope.append(h("option", { value: ALL_VAULTS }, "All vaults"));
    for (const vault of this.store.vaults) this.scope.append(h("option", { value: vault }, lastSegment(vault) || vault));
    this.scope.value = this.store.active ?? ALL_VAULTS;
    this.root.classList.remove("hidden");
    this.input.value = "";
    this.input.focus();
    void this.search();
  }

  hide(): void {
    this.root.classList.add("hidden");
  }

  private move(step: number, e: Event): void {
    e.preventDefault();
    if (!this.hits.length) return;
    this.highlighted = (this.highlighted + step + this.hits.length) % this.hits.length;
    this.renderHits();
  }

  private choose(hit: SearchHit): void {
    this.hide();
    this.open(hit);
  }

  private async search(): Promise<void> {
    const generation = ++this.generation;
    const hits = await quickOpenResults(
      (vault, query, limit) => this.bridge.fs.searchVaultFiles(vault, query, limit),
      this.input.value,
      this.scope.value || null,
      this.store.vaults,
      this.recent,
    );
    if (generation !== this.generation) return;
    this.hits = hits;
    this.highlighted = 0;
    this.renderHits();
  }

  private renderHits(): void {
    clear(this.list);
    if (!this.hits.length) this.list.append(h("li", { class: "empty" }, "No matching files"));
    this.hits.forEach((hit, index) => {
      this.list.append(
        h(
          "li",
          {
            class: `hit${index === this.highlighted ? " highlighted" : ""}${hit.isContentMatch ? " content" : ""}`,
            "data-path": hit.fullPath,
            onclick: () => this.choose(hit),
          },
          h("span", { class: "hit-name" }, hit.name),
          h("span", { class: "hit-path" }, hit.relativePath + (hit.lineNumber ? `:${hit.lineNumber}` : "")),
          hit.snippet ? h("span", { class: "hit-snippet" }, hit.snippet) : null,
        ),
      );
    });
  }
}
