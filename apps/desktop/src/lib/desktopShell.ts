// The interface's wrappers of host operations. Each is guarded by isDesktopShell and loads
// its host module only when first used.
import { isDesktopShell } from './env';

export const NOT_DESKTOP = 'Bu işlem sadece desktop uygulamasında çalışır (desktop runtime gerekli)';

function requireDesktop(): void {
  if (!isDesktopShell()) throw new Error(NOT_DESKTOP);
}

export interface PickDirectoryOptions {
  title?: string;
  defaultPath?: string;
}

/** The chosen folder, or null when the user cancels. */
export async function pickDirectory(options: PickDirectoryOptions = {}): Promise<string | null> {
  requireDesktop();
  const { open } = await import('../host/dialog');
  const picked = await open({
    directory: true,
    multiple: false,
    title: options.title ?? 'Klasör seç',
    defaultPath: options.defaultPath,
  });
  return typeof picked === 'string' ? picked : null;
}

/** Absolute path of the per-user application data folder. */
export async function getAppDataDir(): Promise<string> {
  requireDesktop();
  const { resolveDirectory, APP_DATA_DIR } = await import('../host/path');
  return resolveDirectory(APP_DATA_DIR);
}

export async function joinPath(...parts: string[]): Promise<string> {
  requireDesktop();
  const { join } = await import('../host/path');
  return join(...parts);
}

/** One host key-value store file; every change is saved before it completes. */
export class KvStore {
  constructor(private readonly rid: number) {}

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const { storeGet } = await import('../host/store');
    const [value, exists] = await storeGet(this.rid, key);
    return exists ? (value as T) : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    const { storeSet, storeSave } = await import('../host/store');
    await storeSet(this.rid, key, value);
    await storeSave(this.rid);
  }

  async delete(key: string): Promise<boolean> {
    const { storeDelete, storeSave } = await import('../host/store');
    const removed = await storeDelete(this.rid, key);
    await storeSave(this.rid);
    return removed;
  }
}

/** Opens a store file named relative to the application data folder. */
export async function openStore(name: string): Promise<KvStore> {
  requireDesktop();
  const { loadStore } = await import('../host/store');
  return new KvStore(await loadStore(name));
}
