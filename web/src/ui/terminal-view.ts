// The terminal emulator, loaded with the terminal panel the first time a session opens.
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import "@xterm/xterm/css/xterm.css";

export interface TerminalView {
  term: Terminal;
  fit: FitAddon;
}

export function openTerminal(pane: HTMLElement): TerminalView {
  const term = new Terminal({
    cursorBlink: true,
    fontFamily: "'DejaVu Sans Mono', monospace",
    fontSize: 13,
    scrollback: 5000,
    theme: { background: "#111418" },
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(pane);
  return { term, fit };
}
