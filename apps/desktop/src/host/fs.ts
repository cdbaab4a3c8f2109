import { invoke } from './core';

/** Creates a folder; with `recursive` its parents too, and an existing folder is no error. */
export function mkdir(path: string, options: { recursive: boolean }): Promise<void> {
  return invoke<void>('plugin:fs|mkdir', { path, options });
}
