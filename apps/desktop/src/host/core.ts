// The page's end of the host bridge: invoke a host operation by its command key, and
// callback channels for results that the host streams back.
import { IPC_GLOBAL } from '../lib/env';

interface Bridge {
  invoke(key: string, args: unknown): Promise<unknown>;
  registerChannel(callback: (message: unknown) => void): number;
  unregisterChannel(id: number): void;
}

function bridge(): Bridge {
  const b = (window as unknown as Record<string, Bridge | undefined>)[IPC_GLOBAL];
  if (!b) throw new Error('host bridge is not available');
  return b;
}

function asError(e: unknown): Error {
  return e instanceof Error ? e : new Error(String(e));
}

/** Streamed results of one operation (a child's output, update progress), in host order. */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.onmessage = onmessage ?? (() => {});
    this.id = bridge().registerChannel((message) => this.onmessage(message as T));
  }

  /** Stops delivery; the host drops the channel itself after its last message. */
  close(): void {
    bridge().unregisterChannel(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** Invokes a host operation; rejects with an Error whose message is the host's error text. */
export async function invoke<T>(key: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await bridge().invoke(key, args)) as T;
  } catch (e) {
    throw asError(e);
  }
}
