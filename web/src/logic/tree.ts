export interface TreeEntry {
  name: string;
  path: string;
  isDirectory: boolean;
}

// Reads a folder listing as the native side answered it; anything but an array is empty.
export function readListing(answer: unknown): TreeEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((item): item is Record<string, unknown> => typeof item === "object" && item !== null)
    .map((item) => ({
      name: String(item.name ?? ""),
      path: String(item.path ?? ""),
      isDirectory: Boolean(typeof item.isDirectory === "boolean" ? item.isDirectory : item.is_directory),
    }));
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

// Folders first, then by name.
export function sortEntries(entries: TreeEntry[]): TreeEntry[] {
  return [...entries].sort((a, b) => {
    if (a.isDirectory !== b.isDirectory) return a.isDirectory ? -1 : 1;
    return collator.compare(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  });
}
