import { invoke } from './core';

export interface OpenDialogOptions {
  directory: boolean;
  multiple: boolean;
  title?: string;
  defaultPath?: string;
}

/** The chosen path (a list with `multiple`), or null when the user cancels. */
export function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}
