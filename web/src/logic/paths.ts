// Paths the page makes itself join a folder and a name with "/"; paths the native side
// returned are used unchanged.

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

export function parentOf(path: string): string {
  const cut = path.lastIndexOf("/");
  if (cut < 0) return path;
  return cut === 0 ? "/" : path.slice(0, cut);
}

export function lastSegment(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed.slice(trimmed.lastIndexOf("/") + 1);
}

// A new terminal starts in the active vault, or in its parent when the vault's last segment
// looks like a file name.
export function terminalFolderFor(vault: string | null | undefined): string | undefined {
  if (!vault) return undefined;
  return lastSegment(vault).includes(".") ? parentOf(vault) : vault;
}

export function isInside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder.endsWith("/") ? folder : folder + "/");
}

// Resolves "." and ".." segments of a path the page built; used for import specifiers.
export function normalizePath(path: string): string {
  const absolute = path.startsWith("/");
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length && parts[parts.length - 1] !== "..") parts.pop();
      else if (!absolute) parts.push("..");
    } else parts.push(part);
  }
  return (absolute ? "/" : "") + parts.join("/");
}

// Why a name typed for a new or renamed item cannot be used, or undefined when it can.
export function nameProblem(name: string): string | undefined {
  if (!name) return "Type a name.";
  if (name.includes("/")) return 'A name cannot hold "/": it separates folders.';
  if (name === "." || name === "..") return `"${name}" names a folder itself; choose another name.`;
  return undefined;
}

// What a rename selects at first: the name without its extension, so that typing replaces the
// name and keeps the type. A folder, or a name whose one dot leads it (".gitignore"), is selected
// whole.
export function renameSelection(name: string, isDirectory: boolean): [start: number, end: number] {
  const dot = isDirectory ? -1 : name.lastIndexOf(".");
  return [0, dot > 0 ? dot : name.length];
}

// A path shown to the user: its vault's name, then the path inside the vault.
export function pathInVault(path: string, vaults: string[]): string {
  const vault = vaults.filter((v) => isInside(path, v)).sort((a, b) => b.length - a.length)[0];
  if (!vault) return path;
  const name = lastSegment(vault) || vault;
  return path === vault ? name : `${name}/${path.slice(vault.length).replace(/^\/+/, "")}`;
}

// The saved vaults that deleting `targets` would delete too: those lying inside one of them.
export function vaultsInside(targets: string[], vaults: string[]): string[] {
  return vaults.filter((vault) => targets.some((target) => vault !== target && isInside(vault, target)));
}
