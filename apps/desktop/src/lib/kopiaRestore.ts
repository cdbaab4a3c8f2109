import type { ChildEvent } from '../host/shell';
import { isDesktopShell } from './env';
import { KOPIA_SIDECAR } from './kopiaSidecar';
import { errorText } from './errorText';

export type RestoreProgressPhase = 'started' | 'progress' | 'completed' | 'error';

export interface RestoreProgressEvent {
  phase: RestoreProgressPhase;
  message: string;
  /** 0..100, present only when known. */
  percent?: number;
}

export interface RestoreSnapshotInput {
  accountId: string;
  snapshotId: string;
  /** Absolute folder the snapshot is restored into. */
  targetDir: string;
  configFile: string;
  repoPassword: string;
}

export interface RestoreSnapshotResult {
  exitCode: 0;
  stdoutTail: string;
  stderrTail: string;
}

export type KopiaRestoreErrorCode = 'KOPIA_NOT_DESKTOP' | 'KOPIA_RESTORE_FAILED' | 'KOPIA_RESTORE_SPAWN';

export class KopiaRestoreError extends Error {
  override readonly name = 'KopiaRestoreError';
  readonly code: KopiaRestoreErrorCode;
  readonly exitCode?: number;
  readonly stderr?: string;

  constructor(code: KopiaRestoreErrorCode, message: string, details: { exitCode?: number; stderr?: string } = {}) {
    super(message);
    this.code = code;
    if (details.exitCode !== undefined) this.exitCode = details.exitCode;
    if (details.stderr !== undefined) this.stderr = details.stderr;
  }
}

/** Each stream keeps this many payloads, so a long restore holds constant memory. */
export const OUTPUT_LIST_LIMIT = 200;
/** Payloads per stream carried by the result and the error. */
export const OUTPUT_TAIL = 20;
const ERROR_STDERR_CHARS = 200;

const NOT_DESKTOP_MESSAGE = 'Geri yükleme yalnız desktop çalışma ortamında (masaüstü uygulamasında) yapılabilir';
const MISSING_INPUT_MESSAGE = 'restoreSnapshot: snapshotId / targetDir / configFile zorunlu';
const OPTION_LIKE_ID_MESSAGE = 'restoreSnapshot: snapshotId "-" ile başlayamaz (geçersiz snapshot kimliği)';
const RELATIVE_TARGET_MESSAGE = 'restoreSnapshot: targetDir mutlak bir klasör yolu olmalı';

/**
 * Restores never overwrite what is already in the chosen folder: an existing file of the
 * same name makes Kopia fail instead, so the user's current files are never replaced and
 * the failure is reported.
 */
const RESTORE_SAFETY_FLAGS = ['--no-overwrite-files', '--no-overwrite-symlinks'];

/** Control characters and bidirectional overrides a file name may carry into a message. */
const UNPRINTABLE = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

/**
 * Kopia's own reason for a failure: the last line of its error output that starts with
 * "ERROR:", with unprintable characters blanked; null when there is none.
 */
export function kopiaErrorLine(stderr: string | undefined): string | null {
  if (!stderr) return null;
  const lines = stderr.split(/\r\n|\r|\n/).map((line) => line.trim());
  const last = lines.filter((line) => line.startsWith('ERROR:')).at(-1);
  return last === undefined ? null : last.replace(UNPRINTABLE, ' ');
}

const PERCENT_PATTERN = /\((\d+(?:\.\d+)?)%\)/;

/** The first "(NN.N%)" of a line, clamped to 100; null when there is none. */
export function parsePercent(line: string): number | null {
  const match = PERCENT_PATTERN.exec(line);
  if (!match) return null;
  const value = Number.parseFloat(match[1]!);
  if (!Number.isFinite(value)) return null;
  return value > 100 ? 100 : value;
}

class BoundedList {
  private readonly items: string[] = [];
  push(item: string): void {
    this.items.push(item);
    if (this.items.length > OUTPUT_LIST_LIMIT) this.items.splice(0, this.items.length - OUTPUT_LIST_LIMIT);
  }
  tail(): string {
    return this.items.slice(-OUTPUT_TAIL).join('\n');
  }
}

export async function restoreSnapshot(
  input: RestoreSnapshotInput,
  onProgress: (event: RestoreProgressEvent) => void,
): Promise<RestoreSnapshotResult> {
  if (!isDesktopShell()) throw new KopiaRestoreError('KOPIA_NOT_DESKTOP', NOT_DESKTOP_MESSAGE);
  const { snapshotId, targetDir, configFile, repoPassword } = input;
  if (!snapshotId || !targetDir || !configFile) {
    throw new KopiaRestoreError('KOPIA_RESTORE_FAILED', MISSING_INPUT_MESSAGE);
  }
  // The id comes from the service; Kopia would read a leading "-" as an option.
  if (snapshotId.startsWith('-')) throw new KopiaRestoreError('KOPIA_RESTORE_FAILED', OPTION_LIKE_ID_MESSAGE);
  if (!targetDir.startsWith('/')) throw new KopiaRestoreError('KOPIA_RESTORE_FAILED', RELATIVE_TARGET_MESSAGE);

  const { spawnSidecar } = await import('../host/shell');

  const args = ['--config-file', configFile, 'snapshot', 'restore', ...RESTORE_SAFETY_FLAGS, snapshotId, targetDir];
  const env = { KOPIA_PASSWORD: repoPassword ?? '' };
  const stdout = new BoundedList();
  const stderr = new BoundedList();

  // A throwing callback must neither hang the restore nor change its outcome.
  const emit = (event: RestoreProgressEvent) => {
    try {
      onProgress(event);
    } catch (error) {
      console.error('[restore] progress callback failed:', error);
    }
  };

  return new Promise<RestoreSnapshotResult>((resolve, reject) => {
    // null while running; afterwards whether the restore succeeded.
    let succeeded: boolean | null = null;

    const fail = (error: KopiaRestoreError, progressMessage: string) => {
      succeeded = false;
      emit({ phase: 'error', message: progressMessage });
      reject(error);
    };

    // An event after the outcome is still reported, but never as a second outcome: after a
    // success it is plain progress, after a failure another error.
    const late = (message: string, isError: boolean) => {
      emit({ phase: isError && succeeded === false ? 'error' : 'progress', message });
    };

    const output = (list: BoundedList, payload: string) => {
      list.push(payload);
      if (!payload) return;
      for (const raw of payload.split('\r')) {
        const piece = raw.trim();
        if (!piece) continue;
        const percent = parsePercent(piece);
        emit(percent === null ? { phase: 'progress', message: piece } : { phase: 'progress', message: piece, percent });
      }
    };

    const onEvent = (event: ChildEvent) => {
      switch (event.event) {
        case 'Stdout':
          output(stdout, event.payload);
          return;
        case 'Stderr':
          output(stderr, event.payload);
          return;
        case 'Terminated': {
          const { code, signal } = event.payload;
          let exitCode = typeof code === 'number' ? code : 1;
          // A child that was killed did not finish its work, whatever code is reported.
          if (exitCode === 0 && signal !== null && signal !== undefined) exitCode = 1;
          const stdoutTail = stdout.tail();
          const stderrTail = stderr.tail();
          const exitMessage = `Kopia exit ${exitCode}: ${stderrTail.slice(-ERROR_STDERR_CHARS)}`;
          // Only the first outcome counts; a late exit must not turn a failure into success.
          if (succeeded !== null) {
            late(exitMessage, exitCode !== 0);
            return;
          }
          if (exitCode === 0) {
            succeeded = true;
            emit({ phase: 'completed', message: 'restore tamamlandı', percent: 100 });
            resolve({ exitCode: 0, stdoutTail, stderrTail });
            return;
          }
          fail(
            new KopiaRestoreError('KOPIA_RESTORE_FAILED', `Kopia restore başarısız (exit ${exitCode})`, {
              exitCode,
              stderr: stderrTail,
            }),
            exitMessage,
          );
          return;
        }
        case 'Error': {
          const message = `Kopia spawn hatası: ${event.payload}`;
          if (succeeded !== null) {
            late(message, true);
            return;
          }
          fail(new KopiaRestoreError('KOPIA_RESTORE_SPAWN', message), message);
          return;
        }
      }
    };

    emit({ phase: 'started', message: 'restore başlatılıyor' });
    spawnSidecar(KOPIA_SIDECAR, args, env, onEvent).catch((error: unknown) => {
      const message = `spawn() reject: ${errorText(error)}`;
      if (succeeded !== null) {
        late(message, true);
        return;
      }
      fail(new KopiaRestoreError('KOPIA_RESTORE_SPAWN', message), message);
    });
  });
}

/** Native folder picker for the restore target; null when cancelled or outside the desktop. */
export async function pickRestoreTargetDirectory(defaultPath?: string): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const { open } = await import('../host/dialog');
  const answer = await open({
    directory: true,
    multiple: false,
    defaultPath,
    title: 'Geri yükleme için klasör seçin',
  });
  if (answer === null || answer === undefined) return null;
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer;
}
