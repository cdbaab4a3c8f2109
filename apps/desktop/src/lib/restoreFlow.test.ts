import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UNIT_WAIT_MS } from '../../../../vitest.limits';
import { CATALOGUES, translate, type DesktopLocale } from '../i18n';
import { bannerText } from '../pages/restore-requests/RestoreFlowBanner';
import { useRepoStore } from '../store/repo';
import { KopiaRestoreError, type RestoreProgressEvent, type RestoreSnapshotInput } from './kopiaRestore';
import {
  applyProgress,
  describeRestoreError,
  failureOf,
  IDLE,
  isNoOverwriteStop,
  isNotInRepository,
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
  const withStderr = (stderr: string | undefined) =>
    new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', {
      exitCode: 1,
      ...(stderr === undefined ? {} : { stderr }),
    });
  const FIXED = 'KOPIA_RESTORE_FAILED (exit 1): Kopia restore başarısız (exit 1)';
  it.each([
    { name: 'exit 1 with Kopia\'s reason', error: failed(1), want: `${FIXED} — ERROR: invalid repository password` },
    {
      name: 'exit 2',
      error: failed(2),
      want: 'KOPIA_RESTORE_FAILED (exit 2): Kopia restore başarısız (exit 2) — ERROR: invalid repository password',
    },
    {
      name: 'the last of several error lines, among other output',
      error: withStderr('ERROR: first\r\nRestoring (10.0%)\n  ERROR: snapshot k75aa01 not found  \nbye'),
      want: `${FIXED} — ERROR: snapshot k75aa01 not found`,
    },
    { name: 'no error line', error: withStderr('bad password'), want: FIXED },
    { name: 'no error output at all', error: withStderr(undefined), want: FIXED },
    { name: 'a long reason is cut to 200', error: withStderr(`ERROR: ${'ş'.repeat(300)}`), want: `${FIXED} — ERROR: ${'ş'.repeat(192)}…` },
    {
      name: 'a cut never splits an emoji',
      error: withStderr(`ERROR: ${'😀'.repeat(300)}`),
      want: `${FIXED} — ERROR: ${'😀'.repeat(192)}…`,
    },
    {
      name: 'control and direction characters of a file name are blanked',
      error: withStderr('ERROR: cannot write "/r/a\u202Etxt.exe\u0007": No space left on device'),
      want: `${FIXED} — ERROR: cannot write "/r/a txt.exe ": No space left on device`,
    },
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

describe('what Kopia\'s last error line says', () => {
  const withStderr = (stderr: string, code: 'KOPIA_RESTORE_FAILED' | 'KOPIA_RESTORE_SPAWN' = 'KOPIA_RESTORE_FAILED') =>
    new KopiaRestoreError(code, 'Kopia restore başarısız (exit 1)', { exitCode: 1, stderr });
  it.each([
    { stderr: 'ERROR: unable to create "/home/u/r/a.txt", it already exists', want: 'noOverwrite' },
    {
      stderr: 'ERROR: error restoring: error creating file: unable to create "/r/say \\"hi\\", it already exists.txt", it already exists',
      want: 'noOverwrite',
    },
    { stderr: 'ERROR: error restoring: will not overwrite existing symlink', want: 'noOverwrite' },
    { stderr: 'Restoring snapshot k1\nERROR: unable to create "/r/a", it already exists\n', want: 'noOverwrite' },
    { stderr: 'ERROR: snapshot k75aa01 not found', want: 'notInRepository' },
    { stderr: 'ERROR: snapshot "../../etc" not found', want: 'notInRepository' },
    { stderr: 'ERROR: unable to load: snapshot not found', want: 'notInRepository' },
    // A file's name is never taken for Kopia's wording.
    { stderr: 'ERROR: cannot write "/home/u/r/Rapor file exists.txt": No space left on device', want: 'error' },
    { stderr: 'ERROR: cannot write "/r/x\\", it already exists": No space left on device', want: 'error' },
    { stderr: 'ERROR: cannot write /r/will not overwrite existing symlink: No space left on device', want: 'error' },
    { stderr: 'ERROR: cannot write "/r/snapshot k1 not found": No space left on device', want: 'error' },
    // Only the last error line counts, and only an error line.
    { stderr: 'ERROR: unable to create "/r/a", it already exists\nERROR: No space left on device', want: 'error' },
    { stderr: 'unable to create "/r/a", it already exists', want: 'error' },
    { stderr: 'ERROR: repository not found at /home/u/.velmora', want: 'error' },
    { stderr: 'ERROR: invalid repository password', want: 'error' },
    { stderr: '', want: 'error' },
  ])('$stderr -> $want', ({ stderr, want }) => {
    expect(failureOf(withStderr(stderr)).reason).toBe(want);
  });

  it('only a Kopia restore run that failed can say it', () => {
    expect(isNoOverwriteStop(new Error('ERROR: unable to create "/a", it already exists'))).toBe(false);
    expect(isNoOverwriteStop(withStderr('ERROR: will not overwrite existing symlink', 'KOPIA_RESTORE_SPAWN'))).toBe(false);
    expect(isNotInRepository(withStderr('ERROR: snapshot k1 not found', 'KOPIA_RESTORE_SPAWN'))).toBe(false);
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
      want: 'Restore failed: KOPIA_RESTORE_FAILED (exit 1): Kopia restore başarısız (exit 1) — ERROR: invalid repository password',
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
      state: { kind: 'failed', failure: { reason: 'notInRepository' } },
      locale: 'en',
      want: "This backup is not in this computer's repository.",
    },
    {
      state: { kind: 'failed', failure: { reason: 'notInRepository' } },
      locale: 'tr',
      want: 'Bu yedek bu bilgisayarın deposunda yok.',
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

  const waitForRestore = () => vi.waitFor(() => expect(finishRestore).toBeDefined(), { timeout: UNIT_WAIT_MS });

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
      failure: {
        reason: 'error',
        message: 'KOPIA_RESTORE_FAILED (exit 2): Kopia restore başarısız (exit 2) — ERROR: invalid repository password',
      },
    },
    {
      name: 'a snapshot this computer does not hold',
      error: new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', {
        exitCode: 1,
        stderr: 'ERROR: snapshot k75aa01 not found',
      }),
      failure: { reason: 'notInRepository' },
    },
    {
      name: 'an existing file',
      error: new KopiaRestoreError('KOPIA_RESTORE_FAILED', 'Kopia restore başarısız (exit 1)', {
        exitCode: 1,
        stderr: 'Restoring snapshot k1\nERROR: unable to create "/home/u/r/a.txt", it already exists',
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
