// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { unsavedSummary } from "../src/logic/unsaved";
import { ask } from "../src/ui/dialog";

afterEach(() => document.body.replaceChildren());

const question = (focused?: "keep" | "drop") => ({
  title: "Drop it?",
  choices: [
    { label: "Drop", value: "drop", id: "drop", kind: "danger" as const, focused: focused === "drop" },
    { label: "Keep", value: "keep", id: "keep", focused: focused === "keep" },
  ],
  dismissed: "keep",
});

describe("questions", () => {
  it("focus the choice marked for it, else the first", async () => {
    const answer = ask(question("keep"));
    expect(document.activeElement?.id).toBe("keep");
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(await answer).toBe("keep");

    void ask(question());
    expect(document.activeElement?.id).toBe("drop");
  });
});

describe("the question before the window closes", () => {
  it("counts and names the files with unsaved edits", () => {
    expect(unsavedSummary(["/v/a.md", "/v/sub/b.md"])).toBe("2 files have unsaved changes: a.md, b.md");
    expect(unsavedSummary(["/v/a.md"])).toBe("1 file has unsaved changes: a.md");
    const seven = ["a", "b", "c", "d", "e", "f", "g"].map((n) => `/v/${n}.md`);
    expect(unsavedSummary(seven)).toBe("7 files have unsaved changes: a.md, b.md, c.md, d.md, e.md and 2 more");
    expect(unsavedSummary(seven.slice(0, 5))).toBe("5 files have unsaved changes: a.md, b.md, c.md, d.md, e.md");
  });
});
