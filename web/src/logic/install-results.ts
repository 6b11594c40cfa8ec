// Reading the outcome of an install command. The native side names its members in snake case
// (`exit_code`, `duration_ms`); the camel-case names are read first so that either form works.

export interface InstallOutcome {
  success: boolean;
  output: string;
  error: string;
  exitCode?: number;
  durationMs?: number;
  timedOut?: boolean;
  signal?: string;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function number(...values: unknown[]): number | undefined {
  for (const value of values) if (typeof value === "number") return value;
  return undefined;
}

export function readInstallOutcome(result: unknown): InstallOutcome {
  const r = (typeof result === "object" && result !== null ? result : {}) as Record<string, unknown>;
  return {
    success: Boolean(r.success),
    output: text(r.output) || text(r.stdout),
    error: text(r.error) || text(r.stderr),
    exitCode: number(r.exitCode, r.exit_code),
    durationMs: number(r.durationMs, r.duration_ms),
    timedOut: typeof r.timedOut === "boolean" ? r.timedOut : undefined,
    signal: typeof r.signal === "string" ? r.signal : undefined,
  };
}

export function isInstalled(result: unknown): boolean {
  const r = (typeof result === "object" && result !== null ? result : {}) as Record<string, unknown>;
  return Boolean(r.installed || r.success);
}

export function summaryLine(outcome: InstallOutcome): string {
  const parts = [outcome.success ? "succeeded" : "failed"];
  if (outcome.exitCode !== undefined) parts.push(`exit code ${outcome.exitCode}`);
  if (outcome.durationMs !== undefined) parts.push(`${outcome.durationMs} ms`);
  if (outcome.timedOut) parts.push("timed out");
  if (outcome.signal) parts.push(`signal ${outcome.signal}`);
  return parts.join(", ");
}

// POSIX single quoting: the text stays one word whatever it holds.
export function shellQuote(value: string): string {
  return `'${value.replace(/'/g, "'\\''")}'`;
}

export function isWindowsUserAgent(userAgent: string): boolean {
  return userAgent.includes("Win");
}

export function wslRetryCommand(command: string): string {
  return `wsl bash -lc ${shellQuote(command)}`;
}

// The release picker's names for the machine. The native diagnostics report the kernel's own
// names ("linux", "x86_64"); both those and the picker's names are understood.
export function releasePlatform(platform: unknown): "darwin" | "linux" | "win32" | undefined {
  switch (platform) {
    case "darwin":
    case "macos":
      return "darwin";
    case "linux":
      return "linux";
    case "win32":
    case "windows":
      return "win32";
    default:
      return undefined;
  }
}

export function releaseArch(arch: unknown): "x64" | "arm64" | undefined {
  switch (arch) {
    case "x64":
    case "amd64":
    case "x86_64":
      return "x64";
    case "arm64":
    case "aarch64":
      return "arm64";
    default:
      return undefined;
  }
}

export interface ReleaseAsset {
  name: string;
  url: string;
}

const ARCH_NAMES = { x64: ["x64", "amd64", "x86_64"], arm64: ["arm64", "aarch64"] } as const;

// The release asset built for this machine, if the list has one.
export function pickRelease(assets: ReleaseAsset[], diagnostics: unknown): ReleaseAsset | undefined {
  const d = (typeof diagnostics === "object" && diagnostics !== null ? diagnostics : {}) as Record<string, unknown>;
  const platform = releasePlatform(d.platform);
  const arch = releaseArch(d.arch);
  if (!platform || !arch) return undefined;
  const platformNames = platform === "win32" ? ["win32", "windows"] : platform === "darwin" ? ["darwin", "macos"] : ["linux"];
  return assets.find((asset) => {
    const name = asset.name.toLowerCase();
    return platformNames.some((p) => name.includes(p)) && ARCH_NAMES[arch].some((a) => name.includes(a));
  });
}
