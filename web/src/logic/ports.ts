export interface ListeningServer {
  id: string;
  port: number;
  pid: number;
  name: string;
  url: string;
  status: string;
  command: string;
  framework?: string;
}

export const LSOF_COMMAND = "lsof -iTCP -sTCP:LISTEN -P -n -F pcn";

// Parses lsof's field output (p<pid>, c<command>, n<address>) into one entry per port.
export function parseLsof(output: string): ListeningServer[] {
  const byPort = new Map<number, ListeningServer>();
  let pid = 0;
  let command = "unknown";
  for (const line of output.split("\n")) {
    const field = line[0];
    const value = line.slice(1).trim();
    if (field === "p") {
      pid = Number.parseInt(value, 10) || 0;
      command = "unknown";
    } else if (field === "c") {
      command = value || "unknown";
    } else if (field === "n") {
      const port = Number.parseInt(value.slice(value.lastIndexOf(":") + 1), 10);
      if (!Number.isInteger(port) || port <= 0 || port > 65535 || byPort.has(port)) continue;
      byPort.set(port, {
        id: `port-${port}-${pid}`,
        port,
        pid,
        name: command,
        url: `http://localhost:${port}`,
        status: "running",
        command,
      });
    }
  }
  return [...byPort.values()].sort((a, b) => a.port - b.port);
}

export function serverUrl(server: { url?: string; port: number }): string {
  return server.url || `http://localhost:${server.port}`;
}
