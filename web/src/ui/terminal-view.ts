// The terminal emulator, loaded with the terminal panel the first time a session opens.
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import "@xterm/xterm/css/xterm.css";
import { CursorBlinkPause } from "../logic/cursor-blink";

export interface TerminalView {
  term: Terminal;
  fit: FitAddon;
  // Keeps the cursor blinking for a while after the user's input.
  blink: CursorBlinkPause;
}

export function openTerminal(pane: HTMLElement): TerminalView {
  const term = new Terminal({
    cursorBlink: true,
    fontFamily: "'DejaVu Sans Mono', monospace",
    fontSize: 13,
    scrollback: 5000,
    theme: { background: "#111418" },
    // The Unicode width rules are the emulator's proposed interface.
    allowProposedApi: true,
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  // Unicode 11 widths, as the C library gives them to the shell: an emoji takes two cells.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  term.open(pane);
  const blink = new CursorBlinkPause((blinking) => {
    term.options.cursorBlink = blinking;
    // The emulator's hidden input element has a caret of its own, which blinks (and redraws)
    // until the element cannot be edited.
    if (term.textarea) term.textarea.readOnly = !blinking;
  });
  term.onData(() => blink.activity());
  // Taken before the emulator sees the event, so that the input element is editable again.
  for (const type of ["keydown", "mousedown", "focusin"]) pane.addEventListener(type, () => blink.activity(), true);
  return { term, fit, blink };
}
