import { currentWindow, type HostWindow } from "./host";

export type Outcome = { ok: true; value: unknown } | { ok: false; reason: unknown };

// Calls a command and reports whether it succeeded; no window or no injected internals
// counts as a failure without any call.
export async function tryInvoke(
  win: HostWindow | undefined,
  cmd: string,
  args?: Record<string, unknown>,
): Promise<Outcome> {
  const internals = win?.__AERIE_INTERNALS__;
  if (!internals) return { ok: false, reason: "desktop bridge unavailable" };
  try {
    const value = args === undefined ? await internals.invoke(cmd) : await internals.invoke(cmd, args);
    return { ok: true, value };
  } catch (reason) {
    return { ok: false, reason };
  }
}

// Calls a command; every failure becomes undefined after a console warning, so callers treat a
// falsy answer as failure or absence.
export async function invokeCommand<T = unknown>(
  win: HostWindow | undefined,
  cmd: string,
  args?: Record<string, unknown>,
): Promise<T | undefined> {
  const outcome = await invokeReporting(win, cmd, args);
  return outcome.ok ? (outcome.value as T) : undefined;
}

// Calls a command and reports whether it succeeded, for commands whose success answers null;
// a failure is a console warning as with `invokeCommand`.
export async function invokeReporting(win: HostWindow | undefined, cmd: string, args?: Record<string, unknown>): Promise<Outcome> {
  const outcome = await tryInvoke(win, cmd, args);
  if (!outcome.ok && win?.__AERIE_INTERNALS__) console.warn(`[desktop] ${cmd} failed:`, describe(outcome.reason));
  return outcome;
}

export type Unsubscribe = () => void;

// What a listener answers: a promise holds back the events of the same flow (a terminal's
// output) until it settles; anything else takes the event at once.
export type Listened = unknown;

// Subscribes to an event in the background and returns at once. The callback receives the
// payload only. Unsubscribing before the subscription is registered still removes it as soon
// as the registration completes, and the callback is never called after that.
export function listenEvent<T = unknown>(
  win: HostWindow | undefined,
  event: string,
  callback: (payload: T) => Listened,
): Unsubscribe {
  if (!win?.__AERIE_INTERNALS__) return () => {};
  let cancelled = false;
  let registered: (() => Promise<void>) | undefined;

  const remove = (unlisten: () => Promise<void>) => {
    unlisten().catch((reason) => console.warn(`[desktop] unlisten ${event} failed:`, describe(reason)));
  };

  (async () => {
    try {
      const events = win.__AERIE__?.event;
      if (!events) throw new Error("event module unavailable");
      const unlisten = await events.listen(event, (envelope) => {
        if (!cancelled) return callback(envelope.payload as T);
      });
      if (cancelled) remove(unlisten);
      else registered = unlisten;
    } catch (reason) {
      console.warn(`[desktop] listen ${event} failed:`, describe(reason));
    }
  })();

  return () => {
    if (cancelled) return;
    cancelled = true;
    if (registered) remove(registered);
    registered = undefined;
  };
}

export function describe(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

// The invoke and listen wrappers bound to one window.
export interface Channel {
  win: HostWindow | undefined;
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T | undefined>;
  tryInvoke(cmd: string, args?: Record<string, unknown>): Promise<Outcome>;
  invokeReporting(cmd: string, args?: Record<string, unknown>): Promise<Outcome>;
  listen<T = unknown>(event: string, callback: (payload: T) => Listened): Unsubscribe;
}

export function channelFor(win: HostWindow | undefined = currentWindow()): Channel {
  return {
    win,
    invoke: (cmd, args) => invokeCommand(win, cmd, args),
    tryInvoke: (cmd, args) => tryInvoke(win, cmd, args),
    invokeReporting: (cmd, args) => invokeReporting(win, cmd, args),
    listen: (event, callback) => listenEvent(win, event, callback),
  };
}
