// The objects the desktop program injects into its own pages before any page script runs.

export interface EventEnvelope<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface AerieInternals {
  invoke(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  transformCallback(callback: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

export interface AerieEventApi {
  listen(event: string, handler: (envelope: EventEnvelope) => unknown): Promise<() => Promise<void>>;
}

export interface UpdateProgressEvent {
  event?: string;
  data?: { contentLength?: number; chunkLength?: number };
}

export interface AvailableUpdate {
  available?: boolean;
  version?: string;
  downloadAndInstall(onEvent: (event: UpdateProgressEvent) => void): Promise<unknown>;
}

export interface AerieUpdaterApi {
  check(): Promise<AvailableUpdate | null>;
}

export interface AerieGlobal {
  event?: AerieEventApi;
  updater?: AerieUpdaterApi;
}

// The part of `window` the bridge reads and writes; tests hand in a plain object of this shape.
export interface HostWindow {
  __AERIE_INTERNALS__?: AerieInternals;
  __AERIE__?: AerieGlobal;
  electron?: unknown;
  desktop?: unknown;
  location?: { href: string; assign?(url: string): void };
  dispatchEvent?(event: Event): boolean;
}

export function currentWindow(): HostWindow | undefined {
  return typeof window === "undefined" ? undefined : (window as unknown as HostWindow);
}
