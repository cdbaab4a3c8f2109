// A stand-in for the bridge global that the desktop host injects, for unit tests.
import { vi } from 'vitest';
import { IPC_GLOBAL } from '../lib/env';

export type Handler = (args: Record<string, unknown>) => unknown;

export function installBridge(handlers: Record<string, Handler> = {}) {
  const channels = new Map<number, (m: unknown) => void>();
  let next = 1;
  const bridge = {
    invoke: vi.fn(async (key: string, args: unknown) => {
      // What crosses the boundary is JSON, channels included.
      const wire = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
      const handler = handlers[key];
      if (!handler) throw new Error(`Command ${key} not allowed by ACL`);
      return handler(wire);
    }),
    registerChannel: vi.fn((cb: (m: unknown) => void) => {
      const id = next++;
      channels.set(id, cb);
      return id;
    }),
    unregisterChannel: vi.fn((id: number) => {
      channels.delete(id);
    }),
    deliver(id: number, message: unknown) {
      channels.get(id)?.(message);
    },
    channels,
  };
  (window as unknown as Record<string, unknown>)[IPC_GLOBAL] = bridge;
  return bridge;
}

export function removeBridge() {
  delete (window as unknown as Record<string, unknown>)[IPC_GLOBAL];
}
