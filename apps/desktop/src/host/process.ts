import { invoke } from './core';

/** Relaunches the program with the same executable and environment. */
export function restart(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}

export function exit(code = 0): Promise<void> {
  return invoke<void>('plugin:process|exit', { code });
}
