/// <reference types="node" />
// Runs repository creation and a snapshot restore against the real Kopia side-car binary
// (the stand-in built beside velmora-desktop), with the host operations done by Node.
// Skipped when no binary has been built.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { mkdir as fsMkdir, readFile, writeFile } from 'node:fs/promises';
import { constants, tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

const REPO_ROOT = path.resolve(__dirname, '../../../..');
const KOPIA_BIN = process.env.VELMORA_KOPIA_BIN ?? path.join(REPO_ROOT, 'build/native/kopia');
const haveKopia = existsSync(KOPIA_BIN);

const world = vi.hoisted(() => ({ appData: '' }));

type Output = { code: number | null; signal: number | null; stdout: string; stderr: string };

function signalNumber(signal: NodeJS.Signals | null): number | null {
  return signal ? (constants.signals[signal] ?? 1) : null;
}

function runKopia(args: string[], env: Record<string, string>): Promise<Output> {
  return new Promise((resolve, reject) => {
    const child = spawn(KOPIA_BIN, args, { env: { ...process.env, ...env } });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal: signalNumber(signal), stdout, stderr }));
  });
}

vi.mock('../host/shell', () => ({
  executeSidecar: (_program: string, args: string[], env: Record<string, string>) => runKopia(args, env),
  spawnSidecar: async (
    _program: string,
    args: string[],
    env: Record<string, string>,
    onEvent: (e: { event: string; payload: unknown }) => void,
  ) => {
    const child = spawn(KOPIA_BIN, args, { env: { ...process.env, ...env } });
    // Like the host: one event per line of each stream.
    const lines = (event: 'Stdout' | 'Stderr') => {
      let pending = '';
      return {
        feed: (chunk: Buffer) => {
          pending += chunk.toString('utf8');
          const parts = pending.split('\n');
          pending = parts.pop()!;
          for (const line of parts) onEvent({ event, payload: line });
        },
        finish: () => pending && onEvent({ event, payload: pending }),
      };
    };
    const out = lines('Stdout');
    const err = lines('Stderr');
    child.stdout.on('data', out.feed);
    child.stderr.on('data', err.feed);
    child.on('close', (code, signal) => {
      out.finish();
      err.finish();
      onEvent({ event: 'Terminated', payload: { code, signal: signalNumber(signal) } });
    });
    return child.pid ?? 0;
  },
}));
vi.mock('../host/path', () => ({ dirname: async (p: string) => path.dirname(p) }));
vi.mock('../host/fs', () => ({ mkdir: (p: string, o: { recursive: boolean }) => fsMkdir(p, o).then(() => {}) }));
vi.mock('./desktopShell', () => ({
  getAppDataDir: async () => world.appData,
  joinPath: async (...parts: string[]) => path.join(...parts),
  openStore: async (name: string) => {
    const file = path.join(world.appData, name);
    const load = async (): Promise<Record<string, unknown>> => {
      try {
        return JSON.parse(await readFile(file, 'utf8')) as Record<string, unknown>;
      } catch {
        return {};
      }
    };
    return {
      get: async (key: string) => (await load())[key],
      set: async (key: string, value: unknown) => writeFile(file, JSON.stringify({ ...(await load()), [key]: value })),
      delete: async () => {},
    };
  },
}));

import { initLocalRepo, loadRepoConfigForAccount } from './kopiaRepo';
import { restoreSnapshot, type RestoreProgressEvent } from './kopiaRestore';
import { failureOf } from './restoreFlow';

function filesBelow(root: string): Map<string, Buffer> {
  const found = new Map<string, Buffer>();
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else found.set(path.relative(root, full), readFileSync(full));
    }
  };
  walk(root);
  return found;
}

describe.skipIf(!haveKopia)('repository and restore through the Kopia side-car', () => {
  const PASSWORD = 'kopia-repo-password-Zq8w3vX1';
  let tmp = '';
  let fixture = '';
  let configFile = '';
  let snapshotId = '';

  beforeAll(async () => {
    tmp = mkdtempSync(path.join(tmpdir(), 'velmora-kopia-'));
    world.appData = path.join(tmp, 'appdata');
    mkdirSync(world.appData);
    (window as unknown as Record<string, unknown>).__VELMORA_IPC__ = {};

    fixture = path.join(tmp, 'Müşteri Klasörü');
    mkdirSync(path.join(fixture, 'alt klasör', 'derin'), { recursive: true });
    writeFileSync(path.join(fixture, 'fatura 2026.txt'), 'Fatura no: 42\n');
    writeFileSync(path.join(fixture, 'alt klasör', 'empty.bin'), Buffer.alloc(0));
    writeFileSync(path.join(fixture, 'alt klasör', 'derin', 'random.bin'), Buffer.from(Array.from({ length: 300_000 }, (_, i) => (i * 7919) % 256)));

    ({ configFile } = await initLocalRepo({ accountId: 'acc-e2e', password: PASSWORD }));
    const created = await runKopia(['--config-file', configFile, 'snapshot', 'create', fixture], { KOPIA_PASSWORD: PASSWORD });
    expect(created.code, created.stderr).toBe(0);
    snapshotId = created.stdout.trim().split('\n').pop()!.trim();
  }, 120_000);

  afterAll(() => {
    delete (window as unknown as Record<string, unknown>).__VELMORA_IPC__;
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  it('creates the repository under the data folder, remembers it and keeps the password off the disk', async () => {
    expect(configFile).toBe(path.join(world.appData, 'Velmora', 'configs', 'acc-e2e.config'));
    expect(existsSync(configFile)).toBe(true);
    expect(existsSync(path.join(world.appData, 'Velmora', 'repo', 'acc-e2e'))).toBe(true);
    await expect(loadRepoConfigForAccount('acc-e2e')).resolves.toBe(configFile);
    for (const [name, bytes] of filesBelow(world.appData)) {
      expect(bytes.includes(Buffer.from(PASSWORD)), name).toBe(false);
    }
  });

  it('restores the snapshot byte for byte with progress', async () => {
    const target = path.join(tmp, 'restored');
    const events: RestoreProgressEvent[] = [];
    const result = await restoreSnapshot(
      { accountId: 'acc-e2e', snapshotId, targetDir: target, configFile, repoPassword: PASSWORD },
      (e) => events.push(e),
    );
    expect(result.exitCode).toBe(0);
    expect(events[0]!.phase).toBe('started');
    expect(events.at(-1)).toEqual({ phase: 'completed', message: 'restore tamamlandı', percent: 100 });
    expect(events.some((e) => e.phase === 'progress' && typeof e.percent === 'number')).toBe(true);
    expect(filesBelow(target)).toEqual(filesBelow(fixture));
  });

  it('a wrong password fails with the stderr tail and restores nothing', async () => {
    const target = path.join(tmp, 'wrong-password');
    const error = await restoreSnapshot(
      { accountId: 'acc-e2e', snapshotId, targetDir: target, configFile, repoPassword: 'not-the-password' },
      () => {},
    ).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: 'KopiaRestoreError', code: 'KOPIA_RESTORE_FAILED' });
    expect((error as { stderr: string }).stderr.length).toBeGreaterThan(0);
    expect(existsSync(target) ? filesBelow(target).size : 0).toBe(0);
  });

  it('never overwrites a file that is already in the target folder', async () => {
    const target = path.join(tmp, 'existing');
    mkdirSync(target);
    writeFileSync(path.join(target, 'fatura 2026.txt'), 'newer local version\n');
    const error = await restoreSnapshot(
      { accountId: 'acc-e2e', snapshotId, targetDir: target, configFile, repoPassword: PASSWORD },
      () => {},
    ).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'KOPIA_RESTORE_FAILED' });
    expect(failureOf(error)).toEqual({ reason: 'noOverwrite' });
    expect(readFileSync(path.join(target, 'fatura 2026.txt'), 'utf8')).toBe('newer local version\n');
  });

  it('a snapshot this repository does not hold is told apart from other failures', async () => {
    const target = path.join(tmp, 'elsewhere');
    const error = await restoreSnapshot(
      { accountId: 'acc-e2e', snapshotId: 'k75e0d1c2b3a49586', targetDir: target, configFile, repoPassword: PASSWORD },
      () => {},
    ).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'KOPIA_RESTORE_FAILED' });
    expect(failureOf(error)).toEqual({ reason: 'notInRepository' });
    expect(existsSync(target)).toBe(false);
  });
});
