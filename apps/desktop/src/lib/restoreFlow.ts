// The one way this program restores a snapshot from the interface: checks, folder, an optional
// step before the restore (answering a request), the Kopia restore with live progress, and an
// optional report afterwards. Both the restore-requests page and the restore page use it.
import { useRepoStore } from '../store/repo';
import { isDesktopShell } from './env';
import { cutText } from './cutText';
import { kopiaErrorLine, KopiaRestoreError, restoreSnapshot, type RestoreProgressEvent } from './kopiaRestore';

/** Why a restore did not run or did not finish. */
export type RestoreFailure =
  | { reason: 'notDesktop' }
  | { reason: 'repoLocked' }
  /** Kopia refused to replace a file that already exists in the target folder. */
  | { reason: 'noOverwrite' }
  /** The snapshot is not in this computer's Kopia repository. */
  | { reason: 'notInRepository' }
  | { reason: 'error'; message: string };

export type RestoreFlowState =
  | { kind: 'idle' }
  | { kind: 'starting' }
  /** `percent` is null until Kopia reports one. */
  | { kind: 'running'; percent: number | null }
  | { kind: 'completed'; snapshotId: string; targetDir: string }
  /** No folder was chosen; `requestAccepted` tells whether the request had been accepted before. */
  | { kind: 'cancelled'; requestAccepted: boolean }
  | { kind: 'failed'; failure: RestoreFailure };

export const IDLE: RestoreFlowState = { kind: 'idle' };

export type RestoreFlowUpdate = (next: RestoreFlowState | ((previous: RestoreFlowState) => RestoreFlowState)) => void;

export interface RestoreSource {
  accountId: string;
  snapshotId: string;
}

export interface RestoreFlowPlan {
  /** What to restore, unless `confirm` answers it. */
  source: RestoreSource;
  /** Asks for the target folder; null (or a throw) means the user chose none. */
  chooseFolder(): Promise<string | null>;
  /**
   * Runs once the folder is known and before the restore, e.g. sending the acceptance. It
   * answers what to restore, or null to stop without restoring; a throw stops the flow too
   * and reaches the caller. Either way the banner goes back to idle.
   */
  confirm?(): Promise<RestoreSource | null>;
  /** Whether the request was already accepted before this flow (chooses the cancel text). */
  requestAccepted: boolean;
  /** Called once the restore finished; its failure is the caller's to report. */
  report?(done: { targetDir: string; durationMs: number }): Promise<void>;
}

export type RestoreFlowOutcome =
  | { kind: 'blocked' }
  | { kind: 'cancelled' }
  | { kind: 'notConfirmed' }
  | { kind: 'completed'; targetDir: string }
  | { kind: 'failed' };

export interface RestoreFlowDeps {
  restore: typeof restoreSnapshot;
  now: () => number;
  isDesktop: () => boolean;
}

const defaultDeps: RestoreFlowDeps = { restore: restoreSnapshot, now: () => Date.now(), isDesktop: isDesktopShell };

/**
 * Kopia's words when it will not replace an existing file or symbolic link, matched on its
 * last error line only. Kopia quotes the paths it names, so a file name cannot end such a line
 * by itself: a disk-full error on "Rapor file exists.txt" is not one of them.
 */
const NO_OVERWRITE_LINES = [
  /unable to create "(?:[^"\\]|\\.)*", it already exists$/,
  /will not overwrite existing symlink$/,
];
/** Kopia's words for a snapshot id that its repository does not hold. */
const NOT_IN_REPOSITORY_LINE = /^ERROR: (?:.*: )?snapshot (?:\S+ )?not found$/;

/** Kopia's last error line of a failed restore run, or null for every other failure. */
function failedRunLine(error: unknown): string | null {
  if (!(error instanceof KopiaRestoreError) || error.code !== 'KOPIA_RESTORE_FAILED') return null;
  return kopiaErrorLine(error.stderr);
}

export function isNoOverwriteStop(error: unknown): boolean {
  const line = failedRunLine(error);
  return line !== null && NO_OVERWRITE_LINES.some((pattern) => pattern.test(line));
}

/** Kopia ran but the snapshot is not in this computer's repository (e.g. made on another one). */
export function isNotInRepository(error: unknown): boolean {
  const line = failedRunLine(error);
  return line !== null && NOT_IN_REPOSITORY_LINE.test(line);
}

/** Kopia's reason line is shown at most this long (code points). */
export const REASON_CHARS = 200;

/**
 * The banner's message for a failed restore: code, exit code when there is one, message, and
 * then Kopia's own reason (its last error line) when it printed one.
 */
export function describeRestoreError(error: unknown): string {
  if (error instanceof KopiaRestoreError) {
    const exit = error.exitCode !== undefined && error.exitCode !== 0 ? ` (exit ${error.exitCode})` : '';
    const line = kopiaErrorLine(error.stderr);
    const reason = line === null ? '' : ` — ${cutText(line, REASON_CHARS)}`;
    return `${error.code}${exit}: ${error.message}${reason}`;
  }
  if (error instanceof Error) return error.message;
  return String(error);
}

export function failureOf(error: unknown): RestoreFailure {
  if (isNoOverwriteStop(error)) return { reason: 'noOverwrite' };
  if (isNotInRepository(error)) return { reason: 'notInRepository' };
  return { reason: 'error', message: describeRestoreError(error) };
}

/** Applies one progress event: only a running banner moves, and only when the percent changes. */
export function applyProgress(previous: RestoreFlowState, event: RestoreProgressEvent): RestoreFlowState {
  if (previous.kind !== 'running' || event.percent === undefined || event.percent === previous.percent) {
    return previous;
  }
  return { kind: 'running', percent: event.percent };
}

export async function runRestoreFlow(
  plan: RestoreFlowPlan,
  update: RestoreFlowUpdate,
  deps: RestoreFlowDeps = defaultDeps,
): Promise<RestoreFlowOutcome> {
  // Everything that can stop the restore is checked before anything is sent.
  if (!deps.isDesktop()) {
    update({ kind: 'failed', failure: { reason: 'notDesktop' } });
    return { kind: 'blocked' };
  }
  const repo = useRepoStore.getState();
  const configFile = repo.configFile;
  const repoPassword = repo.kopiaRepoPassword;
  if (!configFile || !repoPassword) {
    update({ kind: 'failed', failure: { reason: 'repoLocked' } });
    return { kind: 'blocked' };
  }

  update({ kind: 'starting' });
  const targetDir = await plan.chooseFolder().catch(() => null);
  if (!targetDir) {
    update({ kind: 'cancelled', requestAccepted: plan.requestAccepted });
    return { kind: 'cancelled' };
  }

  let source = plan.source;
  if (plan.confirm) {
    let confirmed: RestoreSource | null;
    try {
      confirmed = await plan.confirm();
    } catch (error) {
      update(IDLE);
      throw error;
    }
    if (!confirmed) {
      update(IDLE);
      return { kind: 'notConfirmed' };
    }
    source = confirmed;
  }

  update({ kind: 'running', percent: null });
  const startedAt = deps.now();
  try {
    await deps.restore(
      { accountId: source.accountId, snapshotId: source.snapshotId, targetDir, configFile, repoPassword },
      (event) => update((previous) => applyProgress(previous, event)),
    );
  } catch (error) {
    update({ kind: 'failed', failure: failureOf(error) });
    return { kind: 'failed' };
  }
  update({ kind: 'completed', snapshotId: source.snapshotId, targetDir });
  if (plan.report) await plan.report({ targetDir, durationMs: Math.max(0, Math.round(deps.now() - startedAt)) });
  return { kind: 'completed', targetDir };
}
