import { invoke } from './core';

/** Opens the store file (relative to the application data folder); answers its resource id. */
export function loadStore(path: string): Promise<number> {
  return invoke<number>('plugin:store|load', { path });
}

/** The stored value and whether the key exists. */
export function storeGet(rid: number, key: string): Promise<[unknown, boolean]> {
  return invoke<[unknown, boolean]>('plugin:store|get', { rid, key });
}

export function storeSet(rid: number, key: string, value: unknown): Promise<void> {
  return invoke<void>('plugin:store|set', { rid, key, value });
}

export function storeSave(rid: number): Promise<void> {
  return invoke<void>('plugin:store|save', { rid });
}

/** Whether a key was removed. */
export function storeDelete(rid: number, key: string): Promise<boolean> {
  return invoke<boolean>('plugin:store|delete', { rid, key });
}
