import { describe, expect, it, vi } from 'vitest';
import { createSidecarExecutor, type SidecarExecuteOutput, type SidecarRunner } from './exec';
import { KopiaError } from './types';

function fakeRunner(answer: SidecarExecuteOutput | Error) {
  const executeSidecar = vi.fn<SidecarRunner['executeSidecar']>(async () => {
    if (answer instanceof Error) throw answer;
    return answer;
  });
  return { executeSidecar, loadRunner: async () => ({ executeSidecar }) };
}

const ok: SidecarExecuteOutput = { code: 0, signal: null, stdout: 'out', stderr: 'err' };

async function failure(promise: Promise<unknown>): Promise<KopiaError> {
  const error = await promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(KopiaError);
  return error as KopiaError;
}

describe('createSidecarExecutor', () => {
  it.each([[''], [undefined]])('refuses a missing side-car name at creation (%s)', (name) => {
    const create = () => createSidecarExecutor({ sidecarName: name as unknown as string });
    expect(create).toThrow(KopiaError);
    try {
      create();
    } catch (e) {
      expect((e as KopiaError).code).toBe('KOPIA_INVALID_ARG');
      expect((e as KopiaError).name).toBe('KopiaError');
    }
  });

  it('runs the side-car with a copy of the arguments and answers its output', async () => {
    const runner = fakeRunner(ok);
    const exec = createSidecarExecutor({ sidecarName: 'binaries/kopia', loadRunner: runner.loadRunner });
    const args = ['--config-file', '/data/a b.config', 'repository', 'status'];
    await expect(exec.run(args)).resolves.toEqual({ exitCode: 0, stdout: 'out', stderr: 'err' });
    const [program, passed, env] = runner.executeSidecar.mock.calls[0]!;
    expect(program).toBe('binaries/kopia');
    expect(passed).toEqual(args);
    expect(passed).not.toBe(args);
    expect(env).toEqual({});
  });

  it.each<{ name: string; env: Record<string, string>; password: string | undefined; want: Record<string, string> }>([
    { name: 'password overrides an env entry', env: { KOPIA_PASSWORD: 'old', X: '1' }, password: 'secret-pw', want: { KOPIA_PASSWORD: 'secret-pw', X: '1' } },
    { name: 'empty password adds nothing', env: { X: '1' }, password: '', want: { X: '1' } },
    { name: 'no password keeps a given entry', env: { KOPIA_PASSWORD: 'given' }, password: undefined, want: { KOPIA_PASSWORD: 'given' } },
  ])('environment: $name', async ({ env, password, want }) => {
    const runner = fakeRunner(ok);
    const exec = createSidecarExecutor({ sidecarName: 'binaries/kopia', loadRunner: runner.loadRunner });
    await exec.run(['--config-file', '/c'], { env, password });
    const [, args, passedEnv] = runner.executeSidecar.mock.calls[0]!;
    expect(passedEnv).toEqual(want);
    if (password) expect(args.join(' ')).not.toContain(password);
  });

  it.each([
    { name: 'exit code 3', out: { code: 3, signal: null, stdout: 'o', stderr: 'boom' }, args: ['--config-file', '/c'], exitCode: 3, message: 'Kopia sidecar başarısız: --config-file (exit 3)' },
    { name: 'killed by a signal', out: { code: null, signal: 9, stdout: '', stderr: '' }, args: ['--config-file', '/c'], exitCode: 1, message: 'Kopia sidecar başarısız: --config-file (exit 1)' },
    { name: 'empty argument list', out: { code: 2, signal: null, stdout: '', stderr: 'x' }, args: [], exitCode: 2, message: 'Kopia sidecar başarısız: (boş) (exit 2)' },
  ])('a failing child gives KOPIA_EXEC_FAILED: $name', async ({ out, args, exitCode, message }) => {
    const runner = fakeRunner(out);
    const exec = createSidecarExecutor({ sidecarName: 'binaries/kopia', loadRunner: runner.loadRunner });
    const error = await failure(exec.run(args, { password: 'pw-not-in-errors' }));
    expect(error).toMatchObject({ code: 'KOPIA_EXEC_FAILED', message, exitCode, stdout: out.stdout, stderr: out.stderr });
    expect('cause' in error).toBe(false);
    expect(JSON.stringify({ ...error, message: error.message })).not.toContain('pw-not-in-errors');
  });

  it('a refused run gives KOPIA_EXEC_FAILED with the host text and the cause', async () => {
    const hostError = new Error('sidecar binaries/kopia not found');
    const exec = createSidecarExecutor({ sidecarName: 'binaries/kopia', loadRunner: fakeRunner(hostError).loadRunner });
    const error = await failure(exec.run(['--config-file', '/c'], { password: 'pw' }));
    expect(error.code).toBe('KOPIA_EXEC_FAILED');
    expect(error.message).toBe('Kopia sidecar çalıştırılamadı: sidecar binaries/kopia not found');
    expect(error.cause).toBe(hostError);
    expect(error.exitCode).toBeUndefined();
  });

  it.each([
    { name: 'loader rejects', loadRunner: () => Promise.reject(new Error('import failed')) },
    { name: 'no loader given', loadRunner: undefined },
    { name: 'module without executeSidecar', loadRunner: async () => ({}) as SidecarRunner },
  ])('an unloadable runner gives KOPIA_EXEC_FAILED with a cause: $name', async ({ loadRunner }) => {
    const exec = createSidecarExecutor({ sidecarName: 'binaries/kopia', loadRunner });
    const error = await failure(exec.run(['--config-file', '/c']));
    expect(error.code).toBe('KOPIA_EXEC_FAILED');
    expect(error.message).toMatch(/yüklenemedi/);
    expect(error.cause).toBeInstanceOf(Error);
  });
});
