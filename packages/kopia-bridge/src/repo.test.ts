import { describe, expect, it, vi } from 'vitest';
import { createSidecarExecutor, type SidecarExecuteOutput } from './exec';
import {
  connectRepository,
  createRepository,
  disconnectRepository,
  parseKopiaJson,
  repositoryStatus,
} from './repo';
import { KopiaError, kopiaRepoConfigSchema, type KopiaExecutor, type KopiaRepoConfig } from './types';

function executorAnswering(out: SidecarExecuteOutput) {
  const executeSidecar = vi.fn(async (_p: string, _a: string[], _e: Record<string, string>) => out);
  const executor = createSidecarExecutor({ sidecarName: 'binaries/kopia', loadRunner: async () => ({ executeSidecar }) });
  return { executor, executeSidecar };
}

const ok: SidecarExecuteOutput = { code: 0, signal: null, stdout: '', stderr: '' };
const fsConfig: KopiaRepoConfig = { type: 'filesystem', path: '/home/u/.local/share/Velmora/repo/acc 1' };

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (e: unknown) => e,
  );
}

describe('repository command lines', () => {
  it.each([
    ['create', createRepository],
    ['connect', connectRepository],
  ] as const)('%s: config file first, one --path= argument, password only in the environment', async (verb, op) => {
    const { executor, executeSidecar } = executorAnswering(ok);
    await op(executor, { configFile: '/cfg/acc 1.config', password: 'repo-secret', config: fsConfig });
    const [, args, env] = executeSidecar.mock.calls[0]!;
    expect(args).toEqual([
      '--config-file',
      '/cfg/acc 1.config',
      'repository',
      verb,
      'filesystem',
      '--path=/home/u/.local/share/Velmora/repo/acc 1',
      '--no-persist-credentials',
    ]);
    expect(env).toEqual({ KOPIA_PASSWORD: 'repo-secret' });
    expect(args.some((a) => a.includes('repo-secret'))).toBe(false);
  });

  it('s3 keys go to the environment, not the arguments', async () => {
    const { executor, executeSidecar } = executorAnswering(ok);
    await createRepository(executor, {
      configFile: '/c',
      password: 'pw',
      config: { type: 's3', bucket: 'b', region: 'eu', accessKeyId: 'AKID', secretAccessKey: 'SAK', disableTls: true },
    });
    const [, args, env] = executeSidecar.mock.calls[0]!;
    expect(args).toEqual(['--config-file', '/c', 'repository', 'create', 's3', '--bucket=b', '--region=eu', '--disable-tls', '--no-persist-credentials']);
    expect(env).toEqual({ AWS_ACCESS_KEY_ID: 'AKID', AWS_SECRET_ACCESS_KEY: 'SAK', KOPIA_PASSWORD: 'pw' });
  });

  it.each([
    { name: 'unknown kind', config: { type: 'gcs', bucket: 'x' }, message: 'Desteklenmeyen Kopia backend tipi' },
    { name: 'empty filesystem path', config: { type: 'filesystem', path: '' }, message: /Geçersiz Kopia repository ayarı/ },
  ])('bad location: $name gives KOPIA_INVALID_ARG before running anything', async ({ config, message }) => {
    const { executor, executeSidecar } = executorAnswering(ok);
    const error = await rejection(createRepository(executor, { configFile: '/c', password: 'pw', config: config as KopiaRepoConfig }));
    expect(error).toBeInstanceOf(KopiaError);
    expect((error as KopiaError).code).toBe('KOPIA_INVALID_ARG');
    expect((error as KopiaError).message).toMatch(message);
    expect(executeSidecar).not.toHaveBeenCalled();
  });

  it.each([
    { op: createRepository, code: 'KOPIA_REPO_INIT_FAILED', prefix: 'Repository oluşturulamadı: ' },
    { op: connectRepository, code: 'KOPIA_REPO_OPEN_FAILED', prefix: 'Repository açılamadı: ' },
  ])('a failing child is wrapped as $code with the inner details', async ({ op, code, prefix }) => {
    const { executor } = executorAnswering({ code: 1, signal: null, stdout: 'so', stderr: 'already exists' });
    const error = (await rejection(op(executor, { configFile: '/c', password: 'pw', config: fsConfig }))) as KopiaError;
    expect(error).toMatchObject({
      code,
      message: `${prefix}Kopia sidecar başarısız: --config-file (exit 1)`,
      exitCode: 1,
      stdout: 'so',
      stderr: 'already exists',
    });
    expect((error.cause as KopiaError).code).toBe('KOPIA_EXEC_FAILED');
  });

  it('an error that is not a KopiaError passes through unchanged', async () => {
    const odd = new TypeError('odd');
    const executor: KopiaExecutor = { run: () => Promise.reject(odd) };
    await expect(createRepository(executor, { configFile: '/c', password: 'pw', config: fsConfig })).rejects.toBe(odd);
  });

  it('disconnect names the config file and needs no password', async () => {
    const { executor, executeSidecar } = executorAnswering(ok);
    await disconnectRepository(executor, { configFile: '/c' });
    expect(executeSidecar.mock.calls[0]!.slice(1)).toEqual([['--config-file', '/c', 'repository', 'disconnect'], {}]);
  });
});

describe('Kopia JSON output', () => {
  it.each([
    { text: '', message: 'Kopia snapshot list boş JSON çıktı verdi' },
    { text: '  \n', message: 'Kopia snapshot list boş JSON çıktı verdi' },
    { text: '{"a":', message: /^Kopia snapshot list JSON parse hatası: / },
  ])('parseKopiaJson refuses %j', ({ text, message }) => {
    expect(() => parseKopiaJson(text, 'snapshot list')).toThrow(message);
    try {
      parseKopiaJson(text, 'snapshot list');
    } catch (e) {
      expect((e as KopiaError).code).toBe('KOPIA_PARSE_ERROR');
    }
  });

  it('parseKopiaJson reads trimmed JSON', () => {
    expect(parseKopiaJson('\n [1,{"a":2}] \n', 'x')).toEqual([1, { a: 2 }]);
  });

  it('repositoryStatus validates the status and keeps unknown keys', async () => {
    const status = { configFile: '/c', uniqueIDHex: 'ab', storage: { type: 'filesystem', config: { path: '/r' } }, extra: 1 };
    const { executor, executeSidecar } = executorAnswering({ ...ok, stdout: JSON.stringify(status) });
    await expect(repositoryStatus(executor, { configFile: '/c', password: 'pw' })).resolves.toEqual(status);
    expect(executeSidecar.mock.calls[0]!.slice(1)).toEqual([
      ['--config-file', '/c', 'repository', 'status', '--json'],
      { KOPIA_PASSWORD: 'pw' },
    ]);
  });

  it.each([
    { stdout: '', message: /boş JSON/ },
    { stdout: 'not json', message: /JSON parse hatası/ },
    { stdout: '{"uniqueIDHex":"ab"}', message: /doğrulanamadı/ },
  ])('repositoryStatus gives KOPIA_PARSE_ERROR for $stdout', async ({ stdout, message }) => {
    const { executor } = executorAnswering({ ...ok, stdout });
    const error = (await rejection(repositoryStatus(executor, { configFile: '/c' }))) as KopiaError;
    expect(error.code).toBe('KOPIA_PARSE_ERROR');
    expect(error.message).toMatch(message);
  });
});

describe('kopiaRepoConfigSchema', () => {
  it.each([
    [{ type: 'filesystem', path: '/r' }, true],
    [{ type: 'filesystem', path: '' }, false],
    [{ type: 's3', bucket: 'b', accessKeyId: 'a', secretAccessKey: 's' }, true],
    [{ type: 's3', bucket: '', accessKeyId: 'a', secretAccessKey: 's' }, false],
    [{ type: 's3', bucket: 'b', accessKeyId: 'a' }, false],
    [{ type: 'azure', path: '/r' }, false],
  ])('%j valid: %s', (value, valid) => {
    expect(kopiaRepoConfigSchema.safeParse(value).success).toBe(valid);
  });
});
