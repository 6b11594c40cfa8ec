import type { EventEnvelope, HostWindow } from "../src/bridge/host";

export interface Call {
  cmd: string;
  args: unknown;
}

// A stand-in for the program's injected objects: records every call, answers from `answer`
// (a thrown value becomes a rejection), and lets a test decide when a subscription registers.
export function fakeHost(answer: (cmd: string, args: unknown) => unknown = () => null) {
  const calls: Call[] = [];
  const handlers = new Map<string, Set<(e: EventEnvelope) => unknown>>();
  const pendingRegistrations: Array<() => void> = [];
  let holdRegistrations = false;
  let unlistened = 0;
  let nextId = 1;
  const callbacks = new Map<number, (payload: unknown) => void>();

  const win: HostWindow & Record<string, unknown> = {
    __AERIE_INTERNALS__: {
      invoke: async (cmd: string, args?: unknown) => {
        calls.push({ cmd, args });
        return answer(cmd, args);
      },
      transformCallback: (callback) => {
        const id = nextId++;
        callbacks.set(id, callback);
        return id;
      },
      unregisterCallback: (id) => void callbacks.delete(id),
    },
    __AERIE__: {
      event: {
        listen: (event, handler) =>
          new Promise((resolve) => {
            const register = () => {
              if (!handlers.has(event)) handlers.set(event, new Set());
              handlers.get(event)!.add(handler);
              resolve(async () => {
                unlistened++;
                handlers.get(event)?.delete(handler);
              });
            };
            if (holdRegistrations) pendingRegistrations.push(register);
            else register();
          }),
      },
    },
  };

  return {
    win,
    calls,
    callbacks,
    commands: () => calls.map((c) => c.cmd),
    argsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    // Runs every listener of `event`; gives what they answered, as the program's channel sees it.
    emit(event: string, payload: unknown): unknown[] {
      return [...(handlers.get(event) ?? [])].map((handler) => handler({ event, id: 1, payload }));
    },
    listenerCount: (event: string) => handlers.get(event)?.size ?? 0,
    holdRegistrations() {
      holdRegistrations = true;
    },
    releaseRegistrations() {
      holdRegistrations = false;
      pendingRegistrations.splice(0).forEach((register) => register());
    },
    get unlistened() {
      return unlistened;
    },
  };
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
