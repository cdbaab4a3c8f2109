// The master-key derivation as a worker runs it: one request, progress while it works, and the
// key or a failure at the end. The worker's own entry module only connects this to its
// message port, so the exchange can be exercised without a worker.
import { argon2idAsync } from '@noble/hashes/argon2.js';
import { wipeBytes } from './bytes';
import { argon2Options, checkMasterKeyLength, type MasterKdfParams } from './master-key-params';

export interface MasterKeyRequest {
  /** UTF-8 bytes of the password; the page hands its buffer over and keeps no copy. */
  passwordBytes: Uint8Array;
  salt: Uint8Array;
  params: MasterKdfParams;
}

export type MasterKeyReply =
  | { kind: 'started' }
  | { kind: 'progress'; fraction: number }
  | { kind: 'done'; masterKey: Uint8Array }
  | { kind: 'failed'; message: string };

export type PostReply = (reply: MasterKeyReply, transfer?: Transferable[]) => void;

/**
 * Progress is posted at most about once per display frame: more would only wake the page's
 * thread for updates it cannot show.
 */
const PROGRESS_INTERVAL_MS = 15;

/**
 * Slices of the worker's derivation. Nothing else runs on the worker's thread, so it hands back
 * rarely; the library's sliced variant measured faster in the web view's worker than its
 * one-piece variant.
 */
const WORKER_SLICE_MS = 500;

/**
 * Derives the key for one request. The password bytes are overwritten whatever happens, and the
 * key's buffer moves to the page with the answer, so that neither stays behind in the worker.
 */
export async function serveMasterKeyRequest(request: MasterKeyRequest, post: PostReply): Promise<void> {
  const { passwordBytes, salt, params } = request;
  post({ kind: 'started' });
  let postedAt = -Infinity;
  let derived: Uint8Array | undefined;
  try {
    derived = await argon2idAsync(passwordBytes, salt, {
      ...argon2Options(params),
      asyncTick: WORKER_SLICE_MS,
      onProgress: (fraction) => {
        const now = performance.now();
        if (fraction < 1 && now - postedAt < PROGRESS_INTERVAL_MS) return;
        postedAt = now;
        post({ kind: 'progress', fraction });
      },
    });
    checkMasterKeyLength(derived);
    // A buffer of its own, so that handing it over takes nothing else along.
    const masterKey = new Uint8Array(derived);
    post({ kind: 'done', masterKey }, [masterKey.buffer]);
  } catch (error) {
    post({ kind: 'failed', message: error instanceof Error ? error.message : String(error) });
  } finally {
    wipeBytes(derived);
    wipeBytes(passwordBytes);
  }
}
