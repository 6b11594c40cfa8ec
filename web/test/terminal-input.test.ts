import { afterEach, describe, expect, it, vi } from "vitest";
import { CURSOR_BLINK_PAUSE_MS, CursorBlinkPause } from "../src/logic/cursor-blink";
import { PasteRepeatFilter, pasteInput, shiftEnterInput } from "../src/logic/paste";

describe("paste rules", () => {
  it.each([
    ["trailing line breaks removed", "ls -la\r\n\n", false, "ls -la"],
    ["CRLF and CR become LF", "a\r\nb\rc\nd", false, "a\nb\nc\nd"],
    ["bracketed: lines joined with CR and wrapped", "a\r\nb\nc\n", true, "\x1b[200~a\rb\rc\x1b[201~"],
    ["bracketed single line", "echo hi", true, "\x1b[200~echo hi\x1b[201~"],
  ])("%s", (_name, text, bracketed, expected) => {
    expect(pasteInput(text, bracketed)).toBe(expected);
  });

  it("drops the same text pasted again within 120 ms, but not other text or a later paste", () => {
    let now = 1000;
    const filter = new PasteRepeatFilter(() => now);
    expect(filter.accept("x")).toBe(true);
    now += 119;
    expect(filter.accept("x")).toBe(false);
    expect(filter.accept("y")).toBe(true);
    now += 120;
    expect(filter.accept("y")).toBe(true);
  });

  it("Shift+Enter adds a continuation backslash unless one is already there", () => {
    expect(shiftEnterInput("echo a")).toBe("\\\r");
    expect(shiftEnterInput("echo a \\")).toBe("\r");
  });
});

describe("cursor blink", () => {
  afterEach(() => vi.useRealTimers());

  it("blinks from the start and after every input, and stops after a pause without input", () => {
    vi.useFakeTimers();
    const states: boolean[] = [];
    const pause = new CursorBlinkPause((blinking) => states.push(blinking));
    expect(states).toEqual([true]);
    vi.advanceTimersByTime(CURSOR_BLINK_PAUSE_MS - 1);
    pause.activity();
    vi.advanceTimersByTime(CURSOR_BLINK_PAUSE_MS - 1);
    // Input while it blinks keeps it blinking, without telling the terminal again.
    expect(states).toEqual([true]);
    vi.advanceTimersByTime(1);
    expect(states).toEqual([true, false]);
    pause.activity();
    expect(states).toEqual([true, false, true]);
    pause.dispose();
    vi.advanceTimersByTime(2 * CURSOR_BLINK_PAUSE_MS);
    expect(states).toEqual([true, false, true]);
  });
});
