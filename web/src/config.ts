// Settings of the page itself.

// The workspace's API base; a user's own workspace address may be kept under this storage key.
export const API_BASE_STORAGE_KEY = "kestrune:api-base";
export const DEFAULT_API_BASE = "https://app.kestrune.com/api/v1";
export const SIGN_IN_URL = "https://app.kestrune.com/login?client=desktop";

export function apiBase(storage: Pick<Storage, "getItem"> | undefined): string {
  const stored = storage?.getItem(API_BASE_STORAGE_KEY);
  return stored && /^https?:\/\//.test(stored) ? stored.replace(/\/+$/, "") : DEFAULT_API_BASE;
}
