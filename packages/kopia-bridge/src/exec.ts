import {
  KOPIA_MESSAGES,
  KopiaError,
  kopiaMessage,
  type KopiaExecOptions,
  type KopiaExecResult,
  type KopiaExecutor,
} from './types';

/** What the host's side-car runner answers for a child run to completion. */
export interface SidecarExecuteOutput {
  code: number | null;
  signal: number | null;
  stdout: string;
  stderr: string;
}

/** The part of the host's side-car runner module that the executor needs. */
export interface SidecarRunner {
  executeSidecar(
    program: string,
    args: string[],
    env: Record<string, string>,
  ): Promise<SidecarExecuteOutput>;
}

export interface SidecarExecutorOptions {
  /** The side-car's name as the host configuration lists it. */
  sidecarName: string;
  /**
   * Loads the host's runner module on first use. The package knows nothing about the
   * application it runs in, so the application hands in its own loader; without one every
   * run fails as "runner not loadable", which is what a plain browser page would see.
   */
  loadRunner?: () => Promise<SidecarRunner>;
}

function noRunner(): Promise<SidecarRunner> {
  return Promise.reject(new Error('no side-car runner loader was given'));
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export function createSidecarExecutor(options: SidecarExecutorOptions): KopiaExecutor {
  const sidecarName = options?.sidecarName;
  if (typeof sidecarName !== 'string' || sidecarName.length === 0) {
    throw new KopiaError('KOPIA_INVALID_ARG', KOPIA_MESSAGES.sidecarNameRequired);
  }
  const loadRunner = options.loadRunner ?? noRunner;

  return {
    async run(args: readonly string[], execOptions: KopiaExecOptions = {}): Promise<KopiaExecResult> {
      let runner: SidecarRunner;
      try {
        runner = await loadRunner();
        if (typeof runner?.executeSidecar !== 'function') {
          throw new Error('the runner module has no executeSidecar');
        }
      } catch (cause) {
        throw new KopiaError('KOPIA_EXEC_FAILED', KOPIA_MESSAGES.runnerLoadFailed, { cause });
      }

      const env: Record<string, string> = { ...(execOptions.env ?? {}) };
      if (typeof execOptions.password === 'string' && execOptions.password.length > 0) {
        env.KOPIA_PASSWORD = execOptions.password;
      }

      let output: SidecarExecuteOutput;
      try {
        output = await runner.executeSidecar(sidecarName, [...args], env);
      } catch (cause) {
        throw new KopiaError('KOPIA_EXEC_FAILED', kopiaMessage.runFailed(errorText(cause)), { cause });
      }

      // No code means the child was ended by a signal.
      const exitCode = typeof output.code === 'number' ? output.code : 1;
      const stdout = output.stdout ?? '';
      const stderr = output.stderr ?? '';
      if (exitCode !== 0) {
        throw new KopiaError('KOPIA_EXEC_FAILED', kopiaMessage.exitFailed(args[0] ?? '(boş)', exitCode), {
          exitCode,
          stdout,
          stderr,
        });
      }
      return { exitCode: 0, stdout, stderr };
    },
  };
}

export type { KopiaExecOptions, KopiaExecResult, KopiaExecutor } from './types';
