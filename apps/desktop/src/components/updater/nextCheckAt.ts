// The snooze of the update banner: no check before the stored time.

export const STORAGE_KEY = 'velmora:updater:next-check-at';
export const COOLDOWN_MS = 24 * 60 * 60 * 1000;

/** The stored time in milliseconds; 0 when it is missing, unreadable or not a time. */
export function readNextCheckAt(): number {
  try {
    const value = window.localStorage.getItem(STORAGE_KEY);
    if (value === null) return 0;
    const at = Date.parse(value);
    return Number.isFinite(at) ? at : 0;
  } catch {
    return 0;
  }
}

/** Stores the time as ISO 8601 UTC with milliseconds; a full or refused storage is ignored. */
export function writeNextCheckAt(at: number): void {
  try {
    window.localStorage.setItem(STORAGE_KEY, new Date(at).toISOString());
  } catch {
    // The banner then checks again on its next mount.
  }
}
