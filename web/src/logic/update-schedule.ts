export const FIRST_CHECK_DELAY_MS = 3000;
export const CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  setInterval(fn: () => void, ms: number): unknown;
  now(): number;
}

// Runs the update check 3 s after start, every 4 hours, and when the page becomes visible
// after 4 hours or more without a check.
export class UpdateSchedule {
  private lastCheck: number | undefined;

  constructor(
    private readonly check: () => void,
    private readonly timers: Timers,
  ) {}

  start(): void {
    this.timers.setTimeout(() => this.run(), FIRST_CHECK_DELAY_MS);
    this.timers.setInterval(() => this.run(), CHECK_INTERVAL_MS);
  }

  becameVisible(): void {
    if (this.lastCheck !== undefined && this.timers.now() - this.lastCheck >= CHECK_INTERVAL_MS) this.run();
  }

  private run(): void {
    this.lastCheck = this.timers.now();
    this.check();
  }
}

// Download progress: Started gives the total length, each Progress adds a chunk.
export class DownloadProgress {
  total: number | undefined;
  received = 0;

  apply(event: { event?: string; data?: { contentLength?: number; chunkLength?: number } }): void {
    if (event.event === "Started") {
      this.total = event.data?.contentLength ?? undefined;
      this.received = 0;
    } else if (event.event === "Progress") {
      this.received += event.data?.chunkLength ?? 0;
    }
  }

  get percent(): number | undefined {
    return this.total ? Math.min(100, Math.round((this.received / this.total) * 100)) : undefined;
  }
}
