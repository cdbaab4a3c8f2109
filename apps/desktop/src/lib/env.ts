// Where the interface runs and which service it talks to.

/** Fallback service address: the local development service. */
export const DEFAULT_API_BASE_URL = 'http://127.0.0.1:3001/v1';

/** The service API base address, a build-time setting (VITE_API_BASE_URL). */
export const API_BASE_URL: string =
  (import.meta.env.VITE_API_BASE_URL as string | undefined)?.trim() || DEFAULT_API_BASE_URL;

/** Name of the IPC bridge object that the desktop host injects into its own pages. */
export const IPC_GLOBAL = '__VELMORA_IPC__';
/** Name of the host's public script interface object (this host never injects it). */
export const PUBLIC_GLOBAL = '__VELMORA__';

/** True when the interface runs inside the desktop host. Evaluated anew on every call. */
export function isDesktopShell(): boolean {
  if (typeof window === 'undefined') return false;
  const w = window as unknown as Record<string, unknown>;
  return Boolean(w[IPC_GLOBAL]) || Boolean(w[PUBLIC_GLOBAL]);
}
