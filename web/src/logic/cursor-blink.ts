// The cursor of a terminal blinks only for a while after the user's last input, as in GTK's
// own widgets (gtk-cursor-blink-timeout): an idle terminal then draws nothing at all.
export const CURSOR_BLINK_PAUSE_MS = 10_000;

export class CursorBlinkPause {
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly setBlinking: (blinking: boolean) => void,
    private readonly pauseMs = CURSOR_BLINK_PAUSE_MS,
  ) {
    this.activity();
  }

  // A keystroke, a click or the focus: the cursor blinks again until the next pause.
  activity(): void {
    if (this.timer === undefined) this.setBlinking(true);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.setBlinking(false);
    }, this.pauseMs);
  }

  dispose(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }
}
