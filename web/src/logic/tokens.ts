export interface SignInTokens {
  accessToken: string;
  refreshToken: string | null;
}

// Reads a token record under either naming; a record without an access token is none.
export function readTokens(answer: unknown): SignInTokens | null {
  if (typeof answer !== "object" || answer === null) return null;
  const r = answer as Record<string, unknown>;
  const access = r.accessToken ?? r.access_token;
  if (typeof access !== "string" || !access) return null;
  const refresh = r.refreshToken ?? r.refresh_token;
  return { accessToken: access, refreshToken: typeof refresh === "string" ? refresh : null };
}
