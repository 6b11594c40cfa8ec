// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildDesktopBridge } from "../src/bridge/desktop-bridge";
import { Editor } from "../src/ui/editor";
import { fakeHost, settle } from "./fake-host";

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

// Files by path: text, or bytes that only a Base64 read gives (not valid UTF-8).
const files: Record<string, { text?: string; base64: string }> = {
  "/v/a.md": { text: "alpha", base64: "YWxwaGE=" },
  "/v/b.md": { text: "beta", base64: "YmV0YQ==" },
  "/v/latin1.txt": { base64: "/w==" },
};

function editor() {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const host = fakeHost((cmd, args) => {
    const a = args as { filePath: string; encoding?: string };
    if (cmd === "fs_read_file") {
      const file = files[a.filePath];
      const answer = a.encoding === "base64" ? file?.base64 : file?.text;
      if (answer === undefined) throw "stream did not contain valid UTF-8";
      return answer;
    }
    if (cmd === "plugin:dialog|save") return null;
    return true;
  });
  const ed = new Editor(buildDesktopBridge(host.win), () => "/v", () => ["/v"], () => {});
  document.body.append(ed.root);
  const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
  const type = (text: string) => {
    const area = $("#editor-text") as HTMLTextAreaElement;
    area.value = text;
    area.dispatchEvent(new Event("input"));
  };
  const closeTab = (path: string) => ($(`.editor-tab[data-path="${path}"] .tab-close`) as HTMLButtonElement).click();
  return { host, ed, $, type, closeTab };
}

describe("editor", () => {
  it("asks before closing a tab with unsaved edits: cancel, save, or discard", async () => {
    const { host, ed, $, type, closeTab } = editor();
    await ed.open("/v/a.md");
    type("alpha, edited");
    expect($('.editor-tab[data-path="/v/a.md"] .tab-title')!.textContent).toBe("a.md •");

    closeTab("/v/a.md");
    expect($("#dialog")!.textContent).toContain("Save the changes to a.md?");
    $("#unsaved-cancel")!.click();
    await settle();
    expect($('.editor-tab[data-path="/v/a.md"]')).not.toBeNull();
    expect(host.commands()).not.toContain("fs_write_file");

    closeTab("/v/a.md");
    $("#unsaved-save")!.click();
    await settle();
    expect(host.argsOf("fs_write_file")).toEqual([{ filePath: "/v/a.md", content: "alpha, edited" }]);
    expect($('.editor-tab[data-path="/v/a.md"]')).toBeNull();

    await ed.open("/v/b.md");
    type("beta, edited");
    expect(ed.hasUnsaved()).toBe(true);
    expect(ed.unsavedPaths()).toEqual(["/v/b.md"]);
    const leaving = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(leaving);
    expect(leaving.defaultPrevented).toBe(true);
    closeTab("/v/b.md");
    $("#unsaved-discard")!.click();
    await settle();
    expect(host.argsOf("fs_write_file")).toHaveLength(1);
    expect(ed.hasUnsaved()).toBe(false);
  });

  it("keeps a status to the file it is about and shows it without an open file", async () => {
    const { ed, $, type } = editor();
    await ed.open("/v/missing.md");
    expect($("#editor-status")!.textContent).toBe("Could not open missing.md: it cannot be read.");
    expect($("#editor-status")!.checkVisibility()).toBe(true);
    await ed.open("/v/a.md");
    type("x");
    await ed.save();
    expect($("#editor-status")!.textContent).toBe("Saved a.md");
    await ed.open("/v/b.md");
    expect($("#editor-status")!.textContent).toBe("");
  });

  it("opens a text file that is not valid UTF-8 as bytes and says why", async () => {
    const { host, ed, $ } = editor();
    await ed.open("/v/latin1.txt");
    expect($("#editor-binary-info")!.textContent).toBe("This file is not valid UTF-8 text, so it is shown as bytes: 1 byte.");
    $("#editor-save-copy")!.click();
    await settle();
    expect(host.argsOf("plugin:dialog|save")[0]).toMatchObject({ options: { defaultPath: "/v/latin1.txt" } });
  });

  it("keeps one tab per path when a move replaces an open file", async () => {
    const { ed, $ } = editor();
    await ed.open("/v/b.md");
    await ed.open("/v/a.md");
    ed.renamed("/v/a.md", "/v/b.md");
    expect([...document.querySelectorAll<HTMLElement>(".editor-tab")].map((t) => t.dataset.path)).toEqual(["/v/b.md"]);
    expect(($("#editor-text") as HTMLTextAreaElement).value).toBe("alpha");
  });
});

// An editor over a small disk of text files that the test changes as another program would.
function editorOnDisk(initial: Record<string, string>) {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const disk = new Map(Object.entries(initial));
  const host = fakeHost((cmd, args) => {
    const a = args as { filePath: string; dirPath: string; content: string; encoding?: string };
    if (cmd === "fs_read_file") {
      const text = disk.get(a.filePath);
      if (text === undefined) throw `File does not exist: ${a.filePath}`;
      return a.encoding === "base64" ? Buffer.from(text).toString("base64") : text;
    }
    if (cmd === "fs_write_file") return disk.set(a.filePath, a.content) && true;
    if (cmd === "fs_read_dir")
      return [...disk.keys()].filter((p) => p.slice(0, p.lastIndexOf("/")) === a.dirPath).map((p) => ({ name: p.split("/").pop(), path: p, isDirectory: false }));
    return true;
  });
  const ed = new Editor(buildDesktopBridge(host.win), () => "/v", () => ["/v"], () => {});
  document.body.append(ed.root);
  const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
  const area = () => $("#editor-text") as HTMLTextAreaElement;
  const type = (text: string) => {
    area().value = text;
    area().dispatchEvent(new Event("input"));
  };
  const tab = (path: string) => $(`.editor-tab[data-path="${path}"]`)!;
  // Saves and answers the question it asks with `choice`, if it asks.
  const saveAnswering = async (choice?: string) => {
    const saving = ed.save();
    if (choice) {
      await vi.waitFor(() => expect($(`#${choice}`)).not.toBeNull());
      $(`#${choice}`)!.click();
    }
    await saving;
  };
  const writes = () => host.argsOf("fs_write_file");
  return { disk, ed, $, area, type, tab, saveAnswering, writes };
}

describe("editor and the disk", () => {
  it("shows a clean tab's file as it is now, when a change is reported and when the tab is shown", async () => {
    const { disk, ed, area, tab } = editorOnDisk({ "/v/g.md": "one", "/v/h.md": "aitch" });
    await ed.open("/v/g.md");
    disk.set("/v/g.md", "two");
    await ed.checkDisk();
    expect(area().value).toBe("two");
    expect(tab("/v/g.md").dataset.disk).toBe("same");

    await ed.open("/v/h.md");
    disk.set("/v/g.md", "three");
    await ed.open("/v/g.md");
    await vi.waitFor(() => expect(area().value).toBe("three"));
  });

  it("keeps edits over a change on disk, and Save asks: cancel, reload or overwrite", async () => {
    const { disk, ed, $, area, type, tab, saveAnswering, writes } = editorOnDisk({ "/v/d.md": "theirs 1" });
    await ed.open("/v/d.md");
    type("mine");
    disk.set("/v/d.md", "theirs 2");
    await ed.checkDisk();
    expect(area().value).toBe("mine");
    expect(tab("/v/d.md").dataset.disk).toBe("changed");
    expect($("#editor-disk-notice")!.textContent).toContain("d.md changed on disk");

    await saveAnswering("changed-cancel");
    expect(writes()).toEqual([]);
    await saveAnswering("changed-overwrite");
    expect(disk.get("/v/d.md")).toBe("mine");
    expect(tab("/v/d.md").dataset.disk).toBe("same");

    // Found at Save itself, with no report of the change before.
    type("mine again");
    disk.set("/v/d.md", "theirs 3");
    await saveAnswering("changed-reload");
    expect(area().value).toBe("theirs 3");
    expect(ed.hasUnsaved()).toBe(false);
    expect(writes()).toHaveLength(1);
  });

  it("says a file went from disk, keeps its text and asks before writing it again", async () => {
    const { disk, ed, $, type, tab, saveAnswering, writes } = editorOnDisk({ "/v/e.md": "kept" });
    await ed.open("/v/e.md");
    type("kept, edited");
    disk.delete("/v/e.md");
    await ed.checkDisk();
    expect(tab("/v/e.md").dataset.disk).toBe("gone");
    expect($("#editor-disk-notice")!.textContent).toContain("e.md is no longer on disk");
    await saveAnswering("gone-cancel");
    expect(writes()).toEqual([]);
    await saveAnswering("gone-save");
    expect(disk.get("/v/e.md")).toBe("kept, edited");
  });

  it("writes an edit back in the file's own line ends and leaves the rest as it was", async () => {
    const { disk, ed, area, type, saveAnswering } = editorOnDisk({ "/v/w.txt": "\uFEFFa\r\nb\nc\r\n" });
    await ed.open("/v/w.txt");
    expect(area().value).toBe("\uFEFFa\nb\nc\n");
    await saveAnswering();
    expect(disk.get("/v/w.txt")).toBe("\uFEFFa\r\nb\nc\r\n");
    type("\uFEFFa\nb\nc\nd\n");
    await saveAnswering();
    expect(disk.get("/v/w.txt")).toBe("\uFEFFa\r\nb\nc\r\nd\r\n");
  });
});
