const ROTATION_PREFIX = "kgw_";

// A new gateway key at onboarding: 32 random bytes as 64 lower-case hexadecimal digits.
export function onboardingKey(randomBytes: (length: number) => Uint8Array): string {
  return Array.from(randomBytes(32), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

export function rotationKey(random: () => number, now: number): string {
  return ROTATION_PREFIX + random().toString(36).slice(2) + String(now);
}

export function cryptoBytes(length: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(length));
}
