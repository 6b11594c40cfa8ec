// What a paste into the terminal sends.

export const PASTE_REPEAT_WINDOW_MS = 120;
const BRACKET_START = "\x1b[200~";
const BRACKET_END = "\x1b[201~";

export function pasteInput(text: string, bracketedPasteMode: boolean): string {
  const trimmed = text.replace(/[\r\n]+$/, "");
  if (bracketedPasteMode) {
    return BRACKET_START + trimmed.split(/\r\n|\r|\n/).join("\r") + BRACKET_END;
  }
  return trimmed.replace(/\r\n?/g, "\n");
}

// Drops the same text pasted again within the repeat window (some paths deliver one paste
// twice).
export class PasteRepeatFilter {
  private last: { text: string; at: number } | undefined;

  constructor(private readonly now: () => number = () => Date.now()) {}

  accept(text: string): boolean {
    const at = this.now();
    const repeated = this.last !== undefined && this.last.text === text && at - this.last.at < PASTE_REPEAT_WINDOW_MS;
    this.last = { text, at };
    return !repeated;
  }
}

// Shift+Enter continues the line: a backslash and a carriage return, or only the carriage
// return when the text before the cursor already ends in a backslash.
export function shiftEnterInput(textBeforeCursor: string): string {
  return textBeforeCursor.endsWith("\\") ? "\r" : "\\\r";
}

// Ctrl+Backspace: go to the end of the line, then erase to its start.
export const CTRL_BACKSPACE_INPUT = "\x05\x15";
