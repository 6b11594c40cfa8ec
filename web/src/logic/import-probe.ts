import { normalizePath, parentOf } from "./paths";

const EXTENSIONS = [".tsx", ".ts", ".jsx", ".js", ".json"];
const INDEX_FILES = ["/index.tsx", "/index.ts", "/index.jsx", "/index.js"];

// The files an import path may name, in the order they are tried: the path as written first. A
// dot in the last segment does not end the list ("./button.styles" names button.styles.ts).
export function importCandidates(path: string): string[] {
  const candidates = [path, ...EXTENSIONS.map((ext) => path + ext), ...INDEX_FILES.map((index) => path + index)];
  if (path.endsWith("/src/index")) {
    const root = path.slice(0, -"/src/index".length);
    candidates.push(`${root}/index.ts`, `${root}/index.tsx`);
  }
  return candidates;
}

// Turns a relative import specifier of a file into an absolute path; a bare package name has
// no file of the vault to go to.
export function resolveImport(fromFile: string, specifier: string): string | undefined {
  if (specifier.startsWith("/")) return normalizePath(specifier);
  if (specifier.startsWith("./") || specifier.startsWith("../")) {
    return normalizePath(`${parentOf(fromFile)}/${specifier}`);
  }
  return undefined;
}

// The first candidate whose read answers a text wins.
export async function probeImport(
  readFile: (path: string) => Promise<unknown>,
  path: string,
): Promise<{ path: string; text: string } | undefined> {
  for (const candidate of importCandidates(path)) {
    const text = await readFile(candidate);
    if (typeof text === "string") return { path: candidate, text };
  }
  return undefined;
}

// The import specifier on a line of code, if the line imports or requires something.
export function importSpecifierOnLine(line: string): string | undefined {
  const match =
    /\bfrom\s+["']([^"']+)["']/.exec(line) ??
    /\bimport\s*\(?\s*["']([^"']+)["']/.exec(line) ??
    /\brequire\(\s*["']([^"']+)["']\s*\)/.exec(line);
  return match?.[1];
}
