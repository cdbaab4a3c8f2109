// The page's side of a derivation in a worker: the page keeps painting at the display's rate
// while the key is derived on another thread.
import { wipeBytes } from './bytes';
import {
  checkDeriveMasterKeyInput,
  checkMasterKeyLength,
  encodeMasterPassword,
  progressReporter,
  type DeriveMasterKeyInput,
  type DeriveMasterKeyOutput,
} from './master-key-params';
import type { MasterKeyReply, MasterKeyRequest } from './master-key.worker';

/** What the page needs of a worker; a dedicated Worker has it. */
export interface DerivationWorker {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

/** Longest slice of work between two frames when the derivation has to run on the page. */
export const PAGE_SLICE_MS = 50;

/**
 * Derives the master key in a fresh worker made by `startWorker`, which is ended once the key
 * or a failure is back: one worker per derivation, so nothing of it outlives the derivation.
 * When no worker can be started (the constructor throws, or the worker fails before it
 * answers), the derivation runs on the page, in slices of at most 50 ms with a frame between
 * them. Same checks, same key, same progress calls either way.
 */
export async function deriveMasterKeyInWorker(
  input: DeriveMasterKeyInput,
  startWorker: () => DerivationWorker,
): Promise<DeriveMasterKeyOutput> {
  const params = checkDeriveMasterKeyInput(input);
  const { salt } = input;
  // The hashing code for the page is loaded only when it is needed there.
  const onPage = async () => {
    const { deriveMasterKey } = await import('./master-key.browser');
    return deriveMasterKey({ ...input, params, asyncTick: Math.min(input.asyncTick ?? PAGE_SLICE_MS, PAGE_SLICE_MS) });
  };

  let worker: DerivationWorker;
  try {
    worker = startWorker();
  } catch {
    return onPage();
  }

  const progress = progressReporter(input.onProgress);
  const masterKey = await new Promise<Uint8Array | null>((resolve, reject) => {
    let answered = false;
    const end = () => {
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    };
    worker.onmessage = (event: MessageEvent) => {
      answered = true;
      const reply = event.data as MasterKeyReply;
      if (reply.kind === 'progress') {
        progress.report?.(reply.fraction);
      } else if (reply.kind === 'done') {
        end();
        resolve(reply.masterKey);
      } else if (reply.kind === 'failed') {
        end();
        reject(new Error(reply.message));
      }
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      end();
      // A worker that never answered could not start (its script did not load or run).
      if (answered) reject(new Error('deriveMasterKey: the derivation worker failed'));
      else resolve(null);
    };
    const passwordBytes = encodeMasterPassword(input.password);
    const request: MasterKeyRequest = { passwordBytes, salt: new Uint8Array(salt), params: { ...params } };
    try {
      // The password's buffer moves to the worker; the page keeps no copy of the bytes.
      worker.postMessage(request, [passwordBytes.buffer]);
    } catch {
      wipeBytes(passwordBytes);
      end();
      resolve(null);
    }
  });
  if (masterKey === null) return onPage();
  checkMasterKeyLength(masterKey);
  progress.finish();
  return { masterKey, params, salt };
}
