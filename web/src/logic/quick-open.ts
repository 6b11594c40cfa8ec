import { isInside } from "./paths";

export interface SearchHit {
  name: string;
  relativePath: string;
  fullPath: string;
  lineNumber?: number;
  snippet?: string;
  isContentMatch?: boolean;
}

export type VaultSearch = (vaultPath: string, query: string, limit: number) => Promise<SearchHit[]>;

export const QUICK_OPEN_DEBOUNCE_MS = 45;
export const QUICK_OPEN_LIMIT = 50;
export const QUICK_OPEN_LIMIT_PER_VAULT = 30;
export const RECENT_LIMIT = 30;
export const RECENT_LISTING_LIMIT = 20;
export const RECENT_LISTING_LIMIT_PER_VAULT = 15;

export function readHits(answer: unknown): SearchHit[] {
  return Array.isArray(answer) ? (answer.filter((hit) => hit && typeof hit.fullPath === "string") as SearchHit[]) : [];
}

function dedupe(hits: SearchHit[], limit: number): SearchHit[] {
  const seen = new Set<string>();
  const kept: SearchHit[] = [];
  for (const hit of hits) {
    const key = hit.isContentMatch ? `${hit.fullPath}:${hit.lineNumber ?? ""}` : hit.fullPath;
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(hit);
    if (kept.length >= limit) break;
  }
  return kept;
}

// `vault` is the chosen vault, or null to search every vault.
export async function quickOpenResults(
  search: VaultSearch,
  query: string,
  vault: string | null,
  vaults: string[],
  recent: SearchHit[],
): Promise<SearchHit[]> {
  const text = query.trim();
  if (text) {
    if (vault) return (await search(vault, text, QUICK_OPEN_LIMIT)).slice(0, QUICK_OPEN_LIMIT);
    const perVault = await Promise.all(vaults.map((v) => search(v, text, QUICK_OPEN_LIMIT_PER_VAULT)));
    return perVault.flat().slice(0, QUICK_OPEN_LIMIT);
  }
  const scope = vault ? [vault] : vaults;
  const limit = vault ? RECENT_LISTING_LIMIT : RECENT_LISTING_LIMIT_PER_VAULT;
  const listings = await Promise.all(scope.map((v) => search(v, "", limit)));
  const recentInScope = recent.filter((hit) => scope.some((v) => isInside(hit.fullPath, v)));
  return dedupe([...recentInScope, ...listings.flat()], RECENT_LIMIT);
}

// Finds where a symbol is defined: first an exported declaration, then any mention.
export async function findDefinition(search: VaultSearch, vault: string, symbol: string): Promise<SearchHit | undefined> {
  const exported = await search(vault, `?export ${symbol}`, 5);
  if (exported.length) return exported[0];
  const mentioned = await search(vault, `?${symbol}`, 3);
  return mentioned[0];
}

export function rememberRecent(recent: SearchHit[], hit: SearchHit): SearchHit[] {
  const entry: SearchHit = { name: hit.name, relativePath: hit.relativePath, fullPath: hit.fullPath };
  return [entry, ...recent.filter((r) => r.fullPath !== hit.fullPath)].slice(0, RECENT_LIMIT);
}
