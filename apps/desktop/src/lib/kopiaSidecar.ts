import type { KopiaExecutor } from '@velmora/kopia-bridge/types';

/** The side-car's name as the host configuration lists it. */
export const KOPIA_SIDECAR = 'binaries/kopia';

let executor: Promise<KopiaExecutor> | null = null;

/**
 * One executor per run of the interface. The bridge's executor module and the host's
 * side-car runner are loaded only when Kopia is first needed.
 */
export function getKopiaExecutor(): Promise<KopiaExecutor> {
  if (!executor) {
    const created = import('@velmora/kopia-bridge/exec').then(({ createSidecarExecutor }) =>
      createSidecarExecutor({ sidecarName: KOPIA_SIDECAR, loadRunner: () => import('../host/shell') }),
    );
    // A failed load must not stick: the next attempt loads again.
    created.catch(() => {
      if (executor === created) executor = null;
    });
    executor = created;
  }
  return executor;
}
