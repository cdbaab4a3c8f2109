import { argon2idAsync } from '@noble/hashes/argon2.js';
import { wipeBytes } from './bytes';
import {
  argon2Options,
  checkDeriveMasterKeyInput,
  checkMasterKeyLength,
  DEFAULT_ASYNC_TICK_MS,
  encodeMasterPassword,
  progressReporter,
  type DeriveMasterKeyInput,
  type DeriveMasterKeyOutput,
} from './master-key-params';

export * from './master-key-params';

// ---- Hand-backs that let a frame paint ----
//
// The hashing library hands control back through the platform's scheduler.yield when there is
// one, and through a zero-delay timer otherwise. An engine without scheduler.yield may run the
// timer before it renders, so the page would paint only at every other hand-back. While a
// derivation runs on such an engine, scheduler.yield stands in for it: it resolves after the
// next animation frame was produced (or after a short wait, for a window that produces no
// frames although its page is not marked hidden).

const HIDDEN_FRAME_WAIT_MS = 100;

export function yieldForFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      resolve();
    };
    // Without frames to wait for (no display, or a hidden page) a timer turn is enough.
    const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden';
    if (typeof requestAnimationFrame !== 'function' || hidden) {
      setTimeout(finish, 0);
      return;
    }
    const timer = setTimeout(finish, HIDDEN_FRAME_WAIT_MS);
    // The frame callback runs before that frame paints; the timer it sets runs after.
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        finish();
      }, 0),
    );
  });
}

interface SchedulerHost {
  scheduler?: { yield?: () => Promise<void> };
}

let frameYieldUsers = 0;
const frameYieldScheduler = { yield: yieldForFrame };

function useFrameYields(): () => void {
  const host = globalThis as SchedulerHost;
  if (host.scheduler === undefined) host.scheduler = frameYieldScheduler;
  if (host.scheduler !== frameYieldScheduler) return () => {};
  frameYieldUsers++;
  return () => {
    if (--frameYieldUsers === 0 && host.scheduler === frameYieldScheduler) delete host.scheduler;
  };
}

/** Derives on the calling thread, in slices of at most `asyncTick` ms with a frame between them. */
export async function deriveMasterKey(input: DeriveMasterKeyInput): Promise<DeriveMasterKeyOutput> {
  const params = checkDeriveMasterKeyInput(input);
  const { salt } = input;
  const passwordBytes = encodeMasterPassword(input.password);
  const progress = progressReporter(input.onProgress);
  const release = useFrameYields();
  let masterKey: Uint8Array;
  try {
    masterKey = await argon2idAsync(passwordBytes, salt, {
      ...argon2Options(params),
      asyncTick: input.asyncTick ?? DEFAULT_ASYNC_TICK_MS,
      onProgress: progress.report,
    });
  } finally {
    release();
    wipeBytes(passwordBytes);
  }
  checkMasterKeyLength(masterKey);
  progress.finish();
  return { masterKey, params, salt };
}
