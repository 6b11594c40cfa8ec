import { describe, expect, it } from "vitest";
import { DownloadProgress, UpdateSchedule } from "../src/logic/update-schedule";

function fakeTimers() {
  let now = 0;
  const timers: Array<{ at: number; every?: number; fn: () => void }> = [];
  return {
    timers: {
      setTimeout: (fn: () => void, ms: number) => timers.push({ at: now + ms, fn }),
      setInterval: (fn: () => void, ms: number) => timers.push({ at: now + ms, every: ms, fn }),
      now: () => now,
    },
    advanceTo(t: number) {
      for (;;) {
        const next = timers.filter((x) => x.at <= t).sort((a, b) => a.at - b.at)[0];
        if (!next) break;
        now = next.at;
        if (next.every) next.at += next.every;
        else timers.splice(timers.indexOf(next), 1);
        next.fn();
      }
      now = t;
    },
    // A suspended page: time passes while no timer runs.
    jump(t: number) {
      now = t;
    },
  };
}

const HOUR = 3_600_000;

describe("update checks", () => {
  it("checks 3 s after start, every 4 hours, and on becoming visible only after 4 hours", () => {
    const clock = fakeTimers();
    const checks: number[] = [];
    const schedule = new UpdateSchedule(() => checks.push(clock.timers.now()), clock.timers);
    schedule.start();
    clock.advanceTo(2999);
    expect(checks).toEqual([]);
    clock.advanceTo(3000);
    expect(checks).toEqual([3000]);
    clock.advanceTo(2 * HOUR);
    schedule.becameVisible();
    expect(checks).toEqual([3000]);
    clock.advanceTo(4 * HOUR);
    expect(checks).toEqual([3000, 4 * HOUR]);
    clock.jump(8 * HOUR);
    schedule.becameVisible();
    expect(checks).toEqual([3000, 4 * HOUR, 8 * HOUR]);
  });

  it("adds chunk lengths to the length that Started gave", () => {
    const progress = new DownloadProgress();
    progress.apply({ event: "Started", data: { contentLength: 200 } });
    progress.apply({ event: "Progress", data: { chunkLength: 50 } });
    progress.apply({ event: "Progress", data: { chunkLength: 50 } });
    expect([progress.received, progress.percent]).toEqual([100, 50]);
  });
});
