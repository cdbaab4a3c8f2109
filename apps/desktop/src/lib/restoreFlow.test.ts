import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CATALOGUES, translate, type DesktopLocale } from '../i18n';
import { bannerText } from '../pages/restore-requests/RestoreFlowBanner';
import { useRepoStore } from '../store/repo';
import { KopiaRestoreError, type RestoreProgressEvent, type RestoreSnapshotInput } from './kopiaRestore';
import {
  applyProgress,
  describeRestoreError,
  IDLE,
  isNoOverwriteStop,
  runRestoreFlow,
  type RestoreFlowDeps,
  type RestoreFlowPlan,
  type RestoreFlowState,
} from './restoreFlow';

const failed = (code: number) =>
  new KopiaRestoreError('KOPIA_RESTORE_FAILED', `Kopia restore başarısız (exit ${code})`, {
    exitCode: code,
    stderr: 'ERROR: invalid repository password',
  });

describe('describeRestoreError', () => {
  it.each([
    { name: 'exit 1', error: failed(1), want: 'KOPIA_RESTORE_FAILED (exit 1): Kopia restore başarısız (exit 1)' },
    { name: 'exit 2', error: failed(2), want: 'KOPIA_RESTORE_FAILED (exit 2): Kopia restore başarısız (exit 2)' },
    {
      name: 'no exit code',
      error: new KopiaRestoreError('KOPIA_RESTORE_SPAWN', 'spawn() reject: sidecar not allowed'),
      want: 'KOPIA_RESTORE_SPAWN: spawn() reject: sidecar not allowed',
    },
    {
      name: 'exit code 0',
      error: new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'x', { exitCode: 0 }),
      want: 'KOPIA_RESTORE_FAILED: x',
    },
    { name: 'another error', error: new TypeError('boom'), want: 'boom' },
    { name: 'a thrown text', error: 'plain text', want: 'plain text' },
  ])('$name', ({ error, want }) => {
    expect(describeRestoreError(error)).toBe(want);
  });
});

describe('isNoOverwriteStop', () => {
  const withStderr = (stderr: string, code: 'KOPIA_RESTORE_FAILED' | 'KOPIA_RESTORE_SPAWN' = 'KOPIA_RESTORE_FAILED') =>
    new KopiaRestoreError(code, 'Kopia restore başarısız (exit 1)', { exitCode: 1, stderr });
  it.each([
    { stderr: 'ERROR: not overwriting existing file /home/u/r/a.txt', want: true },
    { stderr: 'unable to create "/r/a.txt": file already exists', want: true },
    { stderr: 'ERROR: invalid repository password', want: false },
    { stderr: '', want: false },
  ])('$stderr -> $want', ({ stderr, want }) => {
    expect(isNoOverwriteStop(withStderr(stderr))).toBe(want);
  });

  it('only a Kopia restore failure can be one', () => {
    expect(isNoOverwriteStop(new Error('not overwriting existing file'))).toBe(false);
    expect(isNoOverwriteStop(withStderr('not overwriting', 'KOPIA_RESTORE_SPAWN'))).toBe(false);
  });
});

describe('bannerText', () => {
  const t = (locale: DesktopLocale) => (key: string, vars?: Record<string, string | number>) =>
    translate(CATALOGUES[locale], key, vars);
  it.each<{ state: RestoreFlowState; locale: DesktopLocale; want: string }>([
    { state: { kind: 'starting' }, locale: 'en', want: 'Starting restore…' },
    { state: { kind: 'running', percent: null }, locale: 'en', want: 'Restoring…' },
    { state: { kind: 'running', percent: 12.5 }, locale: 'en', want: 'Restoring: 12.5%' },
    { state: { kind: 'running', percent: 40 }, locale: 'tr', want: 'Geri yükleme sürüyor: 40.0%' },
    {
      state: { kind: 'completed', snapshotId: 'k1f2', targetDir: '/home/u/Geri $& {target}' },
      locale: 'en',
      want: 'Restore complete: k1f2 → /home/u/Geri $& {target}',
    },
    {
      state: { kind: 'failed', failure: { reason: 'error', message: describeRestoreError(failed(1)) } },
      locale: 'en',
      want: 'Restore failed: KOPIA_RESTORE_FAILED (exit 1): Kopia restore başarısız (exit 1)',
    },
    {
      state: { kind: 'failed', failure: { reason: 'noOverwrite' } },
      locale: 'en',
      want: 'Restore failed: the chosen folder already holds a file of the same name, and existing files are never overwritten. Choose an empty folder and try again.',
    },
    {
      state: { kind: 'failed', failure: { reason: 'noOverwrite' } },
      locale: 'tr',
      want: 'Geri yükleme başarısız: seçilen klasörde aynı adlı bir dosya zaten var ve mevcut dosyaların üzerine asla yazılmaz. Boş bir klasör seçip yeniden deneyin.',
    },
    {
      state: { kind: 'failed', failure: { reason: 'repoLocked' } },
      locale: 'en',
      want: 'Restore failed: Repo locked: unlock the master password first (refresh your session).',
    },
    {
      state: { kind: 'cancelled', requestAccepted: true },
      locale: 'en',
      want: 'No folder selected; the request was accepted but Kopia restore was not started.',
    },
    {
      state: { kind: 'cancelled', requestAccepted: false },
      locale: 'tr',
      want: 'Klasör seçilmedi; hiçbir şey gönderilmedi, istek hâlâ bekliyor.',
    },
  ])('$locale $state.kind', ({ state, locale, want }) => {
    expect(bannerText(state, t(locale))).toBe(want);
  });
});

describe('applyProgress', () => {
  it.each<{ previous: RestoreFlowState; event: RestoreProgressEvent; want: RestoreFlowState }>([
    { previous: { kind: 'running', percent: null }, event: { phase: 'progress', message: 'x (3%)', percent: 3 }, want: { kind: 'running', percent: 3 } },
    { previous: { kind: 'running', percent: 3 }, event: { phase: 'progress', message: 'no percent' }, want: { kind: 'running', percent: 3 } },
    { previous: IDLE, event: { phase: 'progress', message: 'x (50%)', percent: 50 }, want: IDLE },
    {
      previous: { kind: 'completed', snapshotId: 'k', targetDir: '/t' },
      event: { phase: 'progress', message: 'late (80%)', percent: 80 },
      want: { kind: 'completed', snapshotId: 'k', targetDir: '/t' },
    },
  ])('$previous.kind + $event.message', ({ previous, event, want }) => {
    expect(applyProgress(previous, event)).toEqual(want);
  });

  it('keeps the same state object when the percent did not change, so nothing re-renders', () => {
    const running: RestoreFlowState = { kind: 'running', percent: 7 };
    expect(applyProgress(running, { phase: 'progress', message: 'x (7%)', percent: 7 })).toBe(running);
  });
});

describe('runRestoreFlow', () => {
  let steps: string[];
  let states: RestoreFlowState[];
  let current: RestoreFlowState;
  let clock: number;
  let restoreInput: RestoreSnapshotInput | undefined;
  let progress: ((event: RestoreProgressEvent) => void) | undefined;
  let finishRestore: { resolve: () => void; reject: (e: unknown) => void };

  const update = (next: RestoreFlowState | ((previous: RestoreFlowState) => RestoreFlowState)) => {
    current = typeof next === 'function' ? next(current) : next;
    states.push(current);
  };

  function deps(overrides: Partial<RestoreFlowDeps> = {}): RestoreFlowDeps {
    return {
      isDesktop: () => true,
      now: () => clock,
      restore: (input, onProgress) => {
        steps.push('restore');
        restoreInput = input;
        progress = onProgress;
        return new Promise((resolve, reject) => {
          finishRestore = { resolve: () => resolve({ exitCode: 0, stdoutTail: '', stderrTail: '' }), reject };
        });
      },
      ...overrides,
    };
  }

  function plan(overrides: Partial<RestoreFlowPlan> = {}): RestoreFlowPlan {
    return {
      source: { accountId: 'acc_1', snapshotId: 'k-listed' },
      requestAccepted: false,
      chooseFolder: async () => {
        steps.push('picker');
        return '/home/u/Boş klasör';
      },
      confirm: async () => {
        steps.push('accept');
        return { accountId: 'acc_1', snapshotId: 'k-answered' };
      },
      report: async (done) => {
        steps.push(`report ${done.targetDir} ${done.durationMs}`);
      },
      ...overrides,
    };
  }

  const waitForRestore = () => vi.waitFor(() => expect(finishRestore).toBeDefined(), { timeout: 10_000 });

  beforeEach(() => {
    steps = [];
    states = [];
    current = IDLE;
    clock = 1_000;
    restoreInput = undefined;
    progress = undefined;
    finishRestore = undefined as unknown as typeof finishRestore;
    useRepoStore.setState({ configFile: '/data/Velmora/configs/acc_1.config', kopiaRepoPassword: 'repo-pw' });
  });
  afterEach(() => {
    useRepoStore.setState({ configFile: null, kopiaRepoPassword: null });
  });

  it('checks, then asks for the folder, then accepts, then restores the answered snapshot, then reports', async () => {
    const flow = runRestoreFlow(plan(), update, deps());
    await waitForRestore();
    expect(steps).toEqual(['picker', 'accept', 'restore']);
    expect(restoreInput).toEqual({
      accountId: 'acc_1',
      snapshotId: 'k-answered',
      targetDir: '/home/u/Boş klasör',
      configFile: '/data/Velmora/configs/acc_1.config',
      repoPassword: 'repo-pw',
    });
    progress!({ phase: 'progress', message: 'Restored 3 files (42.5%)', percent: 42.5 });
    clock = 3_499.6;
    finishRestore.resolve();
    await expect(flow).resolves.toEqual({ kind: 'completed', targetDir: '/home/u/Boş klasör' });
    expect(steps.at(-1)).toBe('report /home/u/Boş klasör 2500');
    expect(states).toEqual([
      { kind: 'starting' },
      { kind: 'running', percent: null },
      { kind: 'running', percent: 42.5 },
      { kind: 'completed', snapshotId: 'k-answered', targetDir: '/home/u/Boş klasör' },
    ]);
  });

  it.each<{ name: string; desktop?: boolean; repo?: object; plan?: Partial<RestoreFlowPlan>; outcome: string; last: RestoreFlowState }>([
    { name: 'outside the desktop program', desktop: false, outcome: 'blocked', last: { kind: 'failed', failure: { reason: 'notDesktop' } } },
    {
      name: 'without the repository password',
      repo: { kopiaRepoPassword: null },
      outcome: 'blocked',
      last: { kind: 'failed', failure: { reason: 'repoLocked' } },
    },
    {
      name: 'without the configuration path',
      repo: { configFile: null },
      outcome: 'blocked',
      last: { kind: 'failed', failure: { reason: 'repoLocked' } },
    },
    {
      name: 'the picker is cancelled',
      plan: { chooseFolder: async () => null },
      outcome: 'cancelled',
      last: { kind: 'cancelled', requestAccepted: false },
    },
    {
      name: 'the picker fails',
      plan: {
        chooseFolder: async () => {
          throw new Error('dialog failed');
        },
      },
      outcome: 'cancelled',
      last: { kind: 'cancelled', requestAccepted: false },
    },
    { name: 'the answer does not accept', plan: { confirm: async () => null }, outcome: 'notConfirmed', last: IDLE },
  ])('sends nothing and restores nothing when $name', async ({ desktop = true, repo = {}, plan: patch = {}, outcome, last }) => {
    useRepoStore.setState(repo);
    await expect(runRestoreFlow(plan(patch), update, deps({ isDesktop: () => desktop }))).resolves.toEqual({ kind: outcome });
    expect(steps).not.toContain('accept');
    expect(steps).not.toContain('restore');
    expect(current).toEqual(last);
  });

  it('a failed acceptance reaches the caller and leaves the banner idle', async () => {
    const refused = new Error('İstek pending durumundan accepted durumuna geçemez');
    const p = plan({
      confirm: async () => {
        throw refused;
      },
    });
    await expect(runRestoreFlow(p, update, deps())).rejects.toBe(refused);
    expect(steps).toEqual(['picker']);
    expect(current).toEqual(IDLE);
  });

  it('without an answer step it restores the given snapshot', async () => {
    const flow = runRestoreFlow(plan({ confirm: undefined, requestAccepted: true }), update, deps());
    await waitForRestore();
    expect(restoreInput?.snapshotId).toBe('k-listed');
    finishRestore.resolve();
    await flow;
    expect(steps).toEqual(['picker', 'restore', 'report /home/u/Boş klasör 0']);
  });

  it.each([
    {
      name: 'a Kopia failure',
      error: failed(2),
      failure: { reason: 'error', message: 'KOPIA_RESTORE_FAILED (exit 2): Kopia restore başarısız (exit 2)' },
    },
    {
      name: 'an existing file',
      error: new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', {
        exitCode: 1,
        stderr: 'Restoring snapshot k1\nERROR: not overwriting existing file /home/u/r/a.txt',
      }),
      failure: { reason: 'noOverwrite' },
    },
  ])('$name ends failed and reports nothing', async ({ error, failure }) => {
    const flow = runRestoreFlow(plan(), update, deps());
    await waitForRestore();
    finishRestore.reject(error);
    await expect(flow).resolves.toEqual({ kind: 'failed' });
    expect(current).toEqual({ kind: 'failed', failure });
    expect(steps.some((s) => s.startsWith('report'))).toBe(false);
  });

  it('after the banner was closed progress is ignored, but the end still shows and is reported', async () => {
    const flow = runRestoreFlow(plan(), update, deps());
    await waitForRestore();
    update(IDLE);
    progress!({ phase: 'progress', message: 'x (60%)', percent: 60 });
    expect(current).toEqual(IDLE);
    finishRestore.resolve();
    await flow;
    expect(current).toMatchObject({ kind: 'completed' });
    expect(steps.at(-1)).toMatch(/^report /);
  });
});
