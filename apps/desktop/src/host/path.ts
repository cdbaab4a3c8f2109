import { invoke } from './core';

/** The application data folder in the host's directory enumeration. */
export const APP_DATA_DIR = 14;

export function resolveDirectory(dir: number): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: dir });
}

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>('plugin:path|dirname', { path });
}
