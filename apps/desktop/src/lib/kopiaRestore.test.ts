import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UNIT_WAIT_MS } from '../../../../vitest.limits';
import type { ChildEvent } from '../host/shell';

const host = vi.hoisted(() => ({ spawnSidecar: vi.fn(), open: vi.fn() }));
vi.mock('../host/shell', () => ({ spawnSidecar: host.spawnSidecar }));
vi.mock('../host/dialog', () => ({ open: host.open }));

import {
  KopiaRestoreError,
  parsePercent,
  pickRestoreTargetDirectory,
  restoreSnapshot,
  type RestoreProgressEvent,
  type RestoreSnapshotInput,
} from './kopiaRestore';

const input: RestoreSnapshotInput = {
  accountId: 'acc-1',
  snapshotId: 'k3f1c0ffee',
  targetDir: '/home/u/Geri Yüklenen',
  configFile: '/home/u/.local/share/com.velmora.desktop/Velmora/configs/acc-1.config',
  repoPassword: 'repo-secret',
};

type Started = Awaited<ReturnType<typeof start>>;

/** Starts a restore against a fake side-car; `send` delivers child events. */
async function start(overrides: Partial<RestoreSnapshotInput> = {}, onProgress?: (e: RestoreProgressEvent) => void) {
  const events: RestoreProgressEvent[] = [];
  let onEvent: ((e: ChildEvent) => void) | undefined;
  host.spawnSidecar.mockImplementation(async (_p: string, _a: string[], _e: Record<string, string>, cb: (e: ChildEvent) => void) => {
    onEvent = cb;
    return 4242;
  });
  const promise = restoreSnapshot({ ...input, ...overrides }, onProgress ?? ((e) => events.push(e)));
  const outcome = promise.then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({ ok: false as const, error: error as KopiaRestoreError }),
  );
  await vi.waitFor(() => expect(onEvent).toBeDefined(), { interval: 1, timeout: UNIT_WAIT_MS });
  const send = (...evs: ChildEvent[]) => evs.forEach((e) => onEvent!(e));
  const out = (payload: string): ChildEvent => ({ event: 'Stdout', payload });
  const err = (payload: string): ChildEvent => ({ event: 'Stderr', payload });
  const exit = (code: number | null, signal: number | null = null): ChildEvent => ({ event: 'Terminated', payload: { code, signal } });
  return { events, send, out, err, exit, outcome };
}

beforeEach(() => {
  vi.clearAllMocks();
  (window as unknown as Record<string, unknown>).__VELMORA_IPC__ = {};
});
afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__VELMORA_IPC__;
});

describe('restoreSnapshot', () => {
  it('spawns Kopia with the config file first and the password only in the environment', async () => {
    const r = await start();
    const [program, args, env] = host.spawnSidecar.mock.calls[0]!;
    expect(program).toBe('binaries/kopia');
    expect(args).toEqual([
      '--config-file',
      input.configFile,
      'snapshot',
      'restore',
      '--no-overwrite-files',
      '--no-overwrite-symlinks',
      input.snapshotId,
      input.targetDir,
    ]);
    expect(env).toEqual({ KOPIA_PASSWORD: 'repo-secret' });
    r.send(r.exit(0));
    await r.outcome;
  });

  it('streams progress and resolves with the tails on exit 0', async () => {
    const r = await start();
    r.send(r.out('Restoring (12.5%)'), r.err('warn: slow disk'), r.out('Restored 3 files (100%)'), r.exit(0));
    expect(await r.outcome).toEqual({
      ok: true,
      value: { exitCode: 0, stdoutTail: 'Restoring (12.5%)\nRestored 3 files (100%)', stderrTail: 'warn: slow disk' },
    });
    expect(r.events).toEqual([
      { phase: 'started', message: 'restore başlatılıyor' },
      { phase: 'progress', message: 'Restoring (12.5%)', percent: 12.5 },
      { phase: 'progress', message: 'warn: slow disk' },
      { phase: 'progress', message: 'Restored 3 files (100%)', percent: 100 },
      { phase: 'completed', message: 'restore tamamlandı', percent: 100 },
    ]);
  });

  it('splits one payload at carriage returns, trims and skips empty pieces', async () => {
    const r = await start();
    r.send(r.out('alpha\rbeta\r\r  gamma  '), r.exit(0));
    await r.outcome;
    expect(r.events.filter((e) => e.phase === 'progress').map((e) => e.message)).toEqual(['alpha', 'beta', 'gamma']);
  });

  it('an empty payload is silent but still counted in the output list', async () => {
    const r = await start();
    r.send(r.out('a'), r.out(''), r.exit(0));
    const result = await r.outcome;
    expect(result.ok && result.value.stdoutTail).toBe('a\n');
    expect(r.events.filter((e) => e.phase === 'progress')).toHaveLength(1);
  });

  it('keeps only the newest payloads: after 250 the tail holds 231 to 250', async () => {
    const r = await start();
    for (let i = 1; i <= 250; i++) r.send(r.out(`line ${i}`));
    r.send(r.exit(0));
    const result = await r.outcome;
    const expected = Array.from({ length: 20 }, (_, k) => `line ${231 + k}`).join('\n');
    expect(result.ok && result.value.stdoutTail).toBe(expected);
  });

  it.each([
    { name: 'exit code 3', code: 3, signal: null, exitCode: 3 },
    { name: 'killed by a signal (no code)', code: null, signal: 9, exitCode: 1 },
    { name: 'code 0 but killed by a signal', code: 0, signal: 15, exitCode: 1 },
  ])('never reports success when Kopia failed: $name', async ({ code, signal, exitCode }) => {
    const r = await start();
    r.send(r.err('ERROR: invalid repository password'), r.exit(code, signal));
    const result = await r.outcome;
    expect(result.ok).toBe(false);
    expect(!result.ok && result.error).toMatchObject({
      name: 'KopiaRestoreError',
      code: 'KOPIA_RESTORE_FAILED',
      message: `Kopia restore başarısız (exit ${exitCode})`,
      exitCode,
      stderr: 'ERROR: invalid repository password',
    });
    expect(r.events.at(-1)).toEqual({ phase: 'error', message: `Kopia exit ${exitCode}: ERROR: invalid repository password` });
    expect(r.events.some((e) => e.phase === 'completed')).toBe(false);
  });

  it('the error event carries only the last 200 characters of stderr', async () => {
    const r = await start();
    const long = 'x'.repeat(300) + 'END';
    r.send(r.err(long), r.exit(2));
    await r.outcome;
    const last = r.events.at(-1)!;
    expect(last.message).toBe(`Kopia exit 2: ${long.slice(-200)}`);
  });

  it.each([
    {
      name: 'an Error event, then output and exit 0',
      events: (r: Started) => [{ event: 'Error', payload: 'pipe closed' } as ChildEvent, r.out('late (50%)'), r.exit(0)],
      ok: false,
      late: [
        { phase: 'progress', message: 'late (50%)', percent: 50 },
        { phase: 'progress', message: 'Kopia exit 0: ' },
      ],
    },
    {
      name: 'an Error event, then exit 2',
      events: (r: Started) => [{ event: 'Error', payload: 'pipe closed' } as ChildEvent, r.err('disk gone'), r.exit(2)],
      ok: false,
      late: [
        { phase: 'progress', message: 'disk gone' },
        { phase: 'error', message: 'Kopia exit 2: disk gone' },
      ],
    },
    {
      name: 'exit 0, then an Error event',
      events: (r: Started) => [r.exit(0), { event: 'Error', payload: 'reader failed' } as ChildEvent],
      ok: true,
      late: [{ phase: 'progress', message: 'Kopia spawn hatası: reader failed' }],
    },
  ])('events after the outcome still reach the callback and change nothing: $name', async ({ events, ok, late }) => {
    const r = await start();
    r.send(...events(r));
    const result = await r.outcome;
    expect(result.ok).toBe(ok);
    if (!result.ok) expect(result.error).toMatchObject({ code: 'KOPIA_RESTORE_SPAWN', message: 'Kopia spawn hatası: pipe closed' });
    const outcomeAt = r.events.findIndex((e) => e.phase === 'completed' || e.phase === 'error');
    expect(r.events.slice(outcomeAt + 1)).toEqual(late);
  });

  it('a spawn request that fails after the child already ended is reported without a second outcome', async () => {
    host.spawnSidecar.mockImplementationOnce(async (_p: string, _a: string[], _e: Record<string, string>, cb: (e: ChildEvent) => void) => {
      cb({ event: 'Terminated', payload: { code: 0, signal: null } });
      throw new Error('late refusal');
    });
    const events: RestoreProgressEvent[] = [];
    await expect(restoreSnapshot(input, (e) => events.push(e))).resolves.toMatchObject({ exitCode: 0 });
    await vi.waitFor(() => expect(events.at(-1)).toEqual({ phase: 'progress', message: 'spawn() reject: late refusal' }), {
      timeout: UNIT_WAIT_MS,
    });
  });

  it('a refused spawn gives "started" then "error"', async () => {
    const events: RestoreProgressEvent[] = [];
    host.spawnSidecar.mockRejectedValueOnce(new Error('sidecar not allowed'));
    const error = await restoreSnapshot(input, (e) => events.push(e)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(KopiaRestoreError);
    expect(error).toMatchObject({ code: 'KOPIA_RESTORE_SPAWN', message: 'spawn() reject: sidecar not allowed' });
    expect(events).toEqual([
      { phase: 'started', message: 'restore başlatılıyor' },
      { phase: 'error', message: 'spawn() reject: sidecar not allowed' },
    ]);
  });

  it.each([
    { name: 'empty snapshot id', patch: { snapshotId: '' }, message: 'restoreSnapshot: snapshotId / targetDir / configFile zorunlu' },
    { name: 'empty target', patch: { targetDir: '' }, message: 'restoreSnapshot: snapshotId / targetDir / configFile zorunlu' },
    { name: 'empty config file', patch: { configFile: '' }, message: 'restoreSnapshot: snapshotId / targetDir / configFile zorunlu' },
    { name: 'option-like snapshot id', patch: { snapshotId: '--delete-extra' }, message: /snapshotId "-" ile başlayamaz/ },
    { name: 'relative target', patch: { targetDir: 'Desktop/restore' }, message: /targetDir mutlak/ },
  ])('refuses bad input before spawning: $name', async ({ patch, message }) => {
    const events: RestoreProgressEvent[] = [];
    const error = await restoreSnapshot({ ...input, ...patch }, (e) => events.push(e)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(KopiaRestoreError);
    expect((error as KopiaRestoreError).code).toBe('KOPIA_RESTORE_FAILED');
    expect((error as KopiaRestoreError).message).toMatch(message);
    expect(host.spawnSidecar).not.toHaveBeenCalled();
    expect(events).toEqual([]);
  });

  it('outside the desktop host it refuses with KOPIA_NOT_DESKTOP', async () => {
    delete (window as unknown as Record<string, unknown>).__VELMORA_IPC__;
    await expect(restoreSnapshot(input, () => {})).rejects.toMatchObject({ code: 'KOPIA_NOT_DESKTOP' });
    expect(host.spawnSidecar).not.toHaveBeenCalled();
  });

  it('a throwing progress callback neither hangs the restore nor changes its outcome', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const r = await start({}, () => {
      throw new Error('render failed');
    });
    r.send(r.out('x (10%)'), r.exit(0));
    expect((await r.outcome).ok).toBe(true);
    spy.mockRestore();
  });
});

describe('parsePercent', () => {
  it.each([
    ['restored (12.5%) of files', 12.5],
    ['(100%)', 100],
    ['(150%)', 100],
    ['(0%)', 0],
    ['12.5% done', null],
    ['(12.%)', null],
    ['(-5%)', null],
    ['first (3%) then (90%)', 3],
    [`(${'9'.repeat(400)}%)`, null],
    ['no percent here', null],
  ])('%s -> %s', (line, want) => {
    expect(parsePercent(line)).toBe(want);
  });
});

describe('pickRestoreTargetDirectory', () => {
  it.each([
    { answer: '/home/u/restore', want: '/home/u/restore' },
    { answer: ['/a', '/b'], want: '/a' },
    { answer: [], want: null },
    { answer: null, want: null },
  ])('answer $answer gives $want', async ({ answer, want }) => {
    host.open.mockResolvedValueOnce(answer);
    await expect(pickRestoreTargetDirectory('/home/u')).resolves.toBe(want);
    expect(host.open).toHaveBeenCalledWith({
      directory: true,
      multiple: false,
      defaultPath: '/home/u',
      title: 'Geri yükleme için klasör seçin',
    });
  });

  it('outside the desktop host answers null without a dialog', async () => {
    delete (window as unknown as Record<string, unknown>).__VELMORA_IPC__;
    await expect(pickRestoreTargetDirectory()).resolves.toBeNull();
    expect(host.open).not.toHaveBeenCalled();
  });

  it('host errors propagate', async () => {
    host.open.mockRejectedValueOnce(new Error('dialog failed'));
    await expect(pickRestoreTargetDirectory()).rejects.toThrow('dialog failed');
  });
});
