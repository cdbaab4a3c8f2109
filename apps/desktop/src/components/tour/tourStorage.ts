export const STORAGE_KEY = 'velmora:tour:completed';

/** True once the tour was finished or skipped on this computer; read errors count as not set. */
export function readCompleted(): boolean {
  try {
    return window.localStorage.getItem(STORAGE_KEY) === '1';
  } catch {
    return false;
  }
}

export function writeCompleted(): void {
  try {
    window.localStorage.setItem(STORAGE_KEY, '1');
  } catch {
    // Ignored: the tour shows again next time.
  }
}
