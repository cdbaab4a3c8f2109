// The host's updater and process operations, loaded on first use by the update banner.
import { isDesktopShell } from '../../lib/env';
import type { UpdateRecord } from '../../host/updater';

export interface UpdaterAPI {
  check(): Promise<UpdateRecord | null>;
  downloadAndInstall(update: UpdateRecord, onEvent: (event: unknown) => void): Promise<void>;
  restart(): Promise<void>;
}

/** Null outside the desktop shell or when the modules cannot be loaded. */
export async function loadUpdaterAPI(): Promise<UpdaterAPI | null> {
  if (!isDesktopShell()) return null;
  try {
    const [updater, process] = await Promise.all([import('../../host/updater'), import('../../host/process')]);
    return {
      check: updater.check,
      downloadAndInstall: (update, onEvent) => updater.downloadAndInstall(update.rid, onEvent),
      restart: process.restart,
    };
  } catch {
    return null;
  }
}
