import { beforeEach, describe, expect, it, vi } from 'vitest';
import { KopiaError } from '@velmora/kopia-bridge/types';

const host = vi.hoisted(() => ({
  storeData: new Map<string, unknown>(),
  executeSidecar: vi.fn(),
  dirname: vi.fn(async (p: string) => p.slice(0, p.lastIndexOf('/'))),
  mkdir: vi.fn(async (_p: string, _o: { recursive: boolean }) => {}),
  getAppDataDir: vi.fn(async () => '/home/u/.local/share/com.velmora.desktop'),
  joinPath: vi.fn(async (...parts: string[]) => parts.join('/')),
  openStore: vi.fn(),
  storeSet: vi.fn(),
}));

vi.mock('../host/shell', () => ({ executeSidecar: host.executeSidecar }));
vi.mock('../host/path', () => ({ dirname: host.dirname }));
vi.mock('../host/fs', () => ({ mkdir: host.mkdir }));
vi.mock('./desktopShell', () => ({
  getAppDataDir: host.getAppDataDir,
  joinPath: host.joinPath,
  openStore: host.openStore,
}));

import { connectLocalRepo, initLocalRepo, loadRepoConfigForAccount, resolveRepoPaths } from './kopiaRepo';

const APP = '/home/u/.local/share/com.velmora.desktop';
const CONFIG = `${APP}/Velmora/configs/acc-1.config`;
const REPO = `${APP}/Velmora/repo/acc-1`;
const ok = { code: 0, signal: null, stdout: '', stderr: '' };
const exists = { code: 1, signal: null, stdout: '', stderr: 'repository already initialized' };

function kopiaCalls(): { args: string[]; env: Record<string, string> }[] {
  return host.executeSidecar.mock.calls.map(([, args, env]) => ({ args, env }));
}

beforeEach(() => {
  vi.clearAllMocks();
  host.storeData.clear();
  host.executeSidecar.mockResolvedValue(ok);
  host.storeSet.mockImplementation(async (key: string, value: unknown) => {
    host.storeData.set(key, value);
  });
  host.openStore.mockImplementation(async () => ({
    get: async (key: string) => host.storeData.get(key),
    set: host.storeSet,
    delete: async () => {},
  }));
});

describe('resolveRepoPaths', () => {
  it('places config file and repository below the app data folder', async () => {
    await expect(resolveRepoPaths('acc-1')).resolves.toEqual({ configFile: CONFIG, repoPath: REPO });
    expect(host.joinPath.mock.calls).toEqual([
      [APP, 'Velmora', 'configs', 'acc-1.config'],
      [APP, 'Velmora', 'repo', 'acc-1'],
    ]);
  });

  it('refuses an empty account id', async () => {
    await expect(resolveRepoPaths('')).rejects.toThrow('resolveRepoPaths: accountId zorunlu');
    expect(host.getAppDataDir).not.toHaveBeenCalled();
  });
});

describe('initLocalRepo', () => {
  it('creates the parent folders, the repository, then remembers the config path', async () => {
    await expect(initLocalRepo({ accountId: 'acc-1', password: 'repo-pw' })).resolves.toEqual({ configFile: CONFIG, repoPath: REPO });
    expect(host.dirname.mock.calls).toEqual([[CONFIG], [REPO]]);
    expect(host.mkdir.mock.calls).toEqual([
      [`${APP}/Velmora/configs`, { recursive: true }],
      [`${APP}/Velmora/repo`, { recursive: true }],
    ]);
    expect(host.executeSidecar.mock.calls[0]![0]).toBe('binaries/kopia');
    expect(kopiaCalls()).toEqual([
      {
        args: ['--config-file', CONFIG, 'repository', 'create', 'filesystem', `--path=${REPO}`, '--no-persist-credentials'],
        env: { KOPIA_PASSWORD: 'repo-pw' },
      },
    ]);
    expect(host.openStore).toHaveBeenCalledWith('velmora.json');
    expect([...host.storeData]).toEqual([['repoConfigFile.acc-1', CONFIG]]);
    // Only the path is stored, never the password.
    expect(JSON.stringify([...host.storeData])).not.toContain('repo-pw');
  });

  it('refuses an empty password before touching anything', async () => {
    await expect(initLocalRepo({ accountId: 'acc-1', password: '' })).rejects.toThrow('initLocalRepo: password zorunlu');
    expect(host.getAppDataDir).not.toHaveBeenCalled();
    expect(host.mkdir).not.toHaveBeenCalled();
    expect(host.executeSidecar).not.toHaveBeenCalled();
  });

  it('takes over a repository left by an earlier creation by connecting with the same password', async () => {
    host.executeSidecar.mockResolvedValueOnce(exists).mockResolvedValueOnce(ok);
    await expect(initLocalRepo({ accountId: 'acc-1', password: 'repo-pw' })).resolves.toEqual({ configFile: CONFIG, repoPath: REPO });
    expect(kopiaCalls().map((c) => c.args[3])).toEqual(['create', 'connect']);
    expect(kopiaCalls()[1]).toEqual({
      args: ['--config-file', CONFIG, 'repository', 'connect', 'filesystem', `--path=${REPO}`, '--no-persist-credentials'],
      env: { KOPIA_PASSWORD: 'repo-pw' },
    });
    expect(host.storeData.get('repoConfigFile.acc-1')).toBe(CONFIG);
  });

  it.each([
    {
      name: 'create and connect both fail',
      answers: [exists, { code: 1, signal: null, stdout: '', stderr: 'invalid repository password' }],
      calls: 2,
    },
    { name: 'the host refuses to run Kopia (no connect attempt)', answers: [new Error('not allowed')], calls: 1 },
  ])('a failed creation reports KOPIA_REPO_INIT_FAILED and writes no store entry: $name', async ({ answers, calls }) => {
    for (const answer of answers) {
      if (answer instanceof Error) host.executeSidecar.mockRejectedValueOnce(answer);
      else host.executeSidecar.mockResolvedValueOnce(answer);
    }
    const error = await initLocalRepo({ accountId: 'acc-1', password: 'repo-pw' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(KopiaError);
    expect((error as KopiaError).code).toBe('KOPIA_REPO_INIT_FAILED');
    expect((error as KopiaError).message).toMatch(/^Repository oluşturulamadı: /);
    expect((error as KopiaError).message).not.toContain('repo-pw');
    expect(host.executeSidecar).toHaveBeenCalledTimes(calls);
    expect(host.storeSet).not.toHaveBeenCalled();
  });

  it('the creation error keeps its exit code and stderr when the fallback fails too', async () => {
    host.executeSidecar.mockResolvedValueOnce(exists).mockResolvedValueOnce({ ...exists, code: 7, stderr: 'other' });
    const error = (await initLocalRepo({ accountId: 'acc-1', password: 'pw' }).catch((e: unknown) => e)) as KopiaError;
    expect(error).toMatchObject({ exitCode: 1, stderr: 'repository already initialized' });
  });

  it.each([
    { name: 'mkdir', fail: () => host.mkdir.mockRejectedValueOnce(new Error('forbidden path')), kopia: 0 },
    { name: 'store write', fail: () => host.storeSet.mockRejectedValueOnce(new Error('disk full')), kopia: 1 },
  ])('a host failure ($name) propagates unchanged', async ({ fail, kopia }) => {
    fail();
    await expect(initLocalRepo({ accountId: 'acc-1', password: 'pw' })).rejects.toThrow(/forbidden path|disk full/);
    expect(host.executeSidecar).toHaveBeenCalledTimes(kopia);
  });
});

describe('connectLocalRepo', () => {
  it('connects instead of creating and remembers the path', async () => {
    await connectLocalRepo({ accountId: 'acc-1', password: 'pw' });
    expect(kopiaCalls().map((c) => c.args.slice(2, 4))).toEqual([['repository', 'connect']]);
    expect(host.storeData.get('repoConfigFile.acc-1')).toBe(CONFIG);
  });

  it('a failure is KOPIA_REPO_OPEN_FAILED and stores nothing', async () => {
    host.executeSidecar.mockResolvedValueOnce(exists);
    await expect(connectLocalRepo({ accountId: 'acc-1', password: 'pw' })).rejects.toMatchObject({ code: 'KOPIA_REPO_OPEN_FAILED' });
    expect(host.storeSet).not.toHaveBeenCalled();
  });
});

describe('loadRepoConfigForAccount', () => {
  it.each([
    { name: 'stored path', stored: '/cfg/acc-1.config', want: '/cfg/acc-1.config' },
    { name: 'missing key', stored: undefined, want: null },
    { name: 'empty text', stored: '', want: null },
    { name: 'non-text value', stored: 42, want: null },
  ])('$name', async ({ stored, want }) => {
    if (stored !== undefined) host.storeData.set('repoConfigFile.acc-1', stored);
    await expect(loadRepoConfigForAccount('acc-1')).resolves.toBe(want);
  });

  it('answers null for an empty id without opening the store', async () => {
    await expect(loadRepoConfigForAccount('')).resolves.toBeNull();
    expect(host.openStore).not.toHaveBeenCalled();
  });

  it('answers null when the store cannot be opened, but lets a failed read through', async () => {
    host.openStore.mockRejectedValueOnce(new Error('not desktop'));
    await expect(loadRepoConfigForAccount('acc-1')).resolves.toBeNull();
    host.openStore.mockResolvedValueOnce({ get: () => Promise.reject(new Error('read failed')), set: vi.fn(), delete: vi.fn() });
    await expect(loadRepoConfigForAccount('acc-1')).rejects.toThrow('read failed');
  });
});
