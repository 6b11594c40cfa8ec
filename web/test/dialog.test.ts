// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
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

