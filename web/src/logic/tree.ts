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

// The tree's one name order, the same in every locale: names compared without regard to case
// (Unicode lower case), runs of ASCII digits compared as numbers ("note9" before "note10"),
// and names that still tie ordered by their UTF-16 code units ("A.md" before "a.md").
export function compareNames(a: string, b: string): number {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  let i = 0;
  let j = 0;
  while (i < x.length && j < y.length) {
    if (isDigit(x, i) && isDigit(y, j)) {
      const endX = digitRunEnd(x, i);
      const endY = digitRunEnd(y, j);
      const byNumber = compareDigitRuns(x.slice(i, endX), y.slice(j, endY));
      if (byNumber) return byNumber;
      i = endX;
      j = endY;
      continue;
    }
    if (x[i] !== y[j]) return x[i] < y[j] ? -1 : 1;
    i++;
    j++;
  }
  if (x.length - i !== y.length - j) return x.length - i < y.length - j ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

function isDigit(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  return code >= 48 && code <= 57;
}

function digitRunEnd(text: string, from: number): number {
  let end = from;
  while (end < text.length && isDigit(text, end)) end++;
  return end;
}

// Two runs of digits by their value; with leading zeros the shorter run first ("7" before "07").
function compareDigitRuns(a: string, b: string): number {
  const x = a.replace(/^0+(?=\d)/, "");
  const y = b.replace(/^0+(?=\d)/, "");
  if (x.length !== y.length) return x.length - y.length;
  if (x !== y) return x < y ? -1 : 1;
  return a.length - b.length;
}

// Folders first, then by name.
export function sortEntries(entries: TreeEntry[]): TreeEntry[] {
  return [...entries].sort((a, b) => {
    if (a.isDirectory !== b.isDirectory) return a.isDirectory ? -1 : 1;
    return compareNames(a.name, b.name);
  });
}

// What an item named `name` meets in a folder, by a fresh listing of it: "free"; "replace", a
// file that a moved file may take the place of once the user agrees; or "taken", an item that
// stays whatever the user says (a new item never replaces one, and folders are never merged or
// replaced).
export type NameClash = "free" | "replace" | "taken";

export function nameClash(listing: TreeEntry[], name: string, moving?: { isDirectory: boolean }): NameClash {
  const existing = listing.find((entry) => entry.name === name);
  if (!existing) return "free";
  return moving && !moving.isDirectory && !existing.isDirectory ? "replace" : "taken";
}
