import { Channel, invoke } from './core';

/** What the host's check answers when an update exists; `rid` is the handle for installing it. */
export interface UpdateRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
}

/** The available update, or null when there is none. */
export function check(): Promise<UpdateRecord | null> {
  return invoke<UpdateRecord | null>('plugin:updater|check', {});
}

/** Downloads, verifies and installs the update; progress messages arrive on `onEvent`. */
export function downloadAndInstall(rid: number, onEvent: (e: unknown) => void): Promise<void> {
  const channel = new Channel<unknown>(onEvent);
  return invoke<void>('plugin:updater|download_and_install', { rid, onEvent: channel }).catch((e: unknown) => {
    channel.close();
    throw e;
  });
}
