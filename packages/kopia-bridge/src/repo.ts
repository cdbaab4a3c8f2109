import {
  KOPIA_MESSAGES,
  KopiaError,
  kopiaMessage,
  kopiaRepoConfigSchema,
  kopiaRepositoryStatusSchema,
  type KopiaExecutor,
  type KopiaRepoConfig,
  type KopiaRepositoryStatus,
} from './types';

export interface RepositoryAccess {
  /** Path of the account's Kopia configuration file; every command line names it first. */
  configFile: string;
  password: string;
  config: KopiaRepoConfig;
}

export interface RepositoryRef {
  configFile: string;
  /**
   * Credentials are never persisted by Kopia here, so commands that open the repository
   * need the password again.
   */
  password?: string;
}

interface LocationArgs {
  args: string[];
  env: Record<string, string>;
}

/** Kopia keeps the repository password on disk unless told not to. */
const NO_PERSIST = '--no-persist-credentials';

function configArgs(configFile: string): string[] {
  return ['--config-file', configFile];
}

/**
 * The location part of a create or connect line. Object-storage keys go through Kopia's own
 * environment variables, never onto the command line.
 */
export function locationArgs(config: KopiaRepoConfig): LocationArgs {
  const kind = (config as { type?: unknown } | null)?.type;
  if (kind !== 'filesystem' && kind !== 's3') {
    throw new KopiaError('KOPIA_INVALID_ARG', KOPIA_MESSAGES.unsupportedBackend);
  }
  const parsed = kopiaRepoConfigSchema.safeParse(config);
  if (!parsed.success) {
    throw new KopiaError('KOPIA_INVALID_ARG', kopiaMessage.invalidConfig(parsed.error.issues.map((i) => `${i.path.join('.')}: ${i.message}`).join('; ')));
  }
  const c = parsed.data;
  if (c.type === 'filesystem') {
    return { args: ['filesystem', `--path=${c.path}`], env: {} };
  }
  const args = ['s3', `--bucket=${c.bucket}`];
  if (c.endpoint) args.push(`--endpoint=${c.endpoint}`);
  if (c.region) args.push(`--region=${c.region}`);
  if (c.prefix) args.push(`--prefix=${c.prefix}`);
  if (c.disableTls) args.push('--disable-tls');
  return {
    args,
    env: { AWS_ACCESS_KEY_ID: c.accessKeyId, AWS_SECRET_ACCESS_KEY: c.secretAccessKey },
  };
}

function repositoryLine(verb: 'create' | 'connect', access: RepositoryAccess): LocationArgs {
  const location = locationArgs(access.config);
  return {
    args: [...configArgs(access.configFile), 'repository', verb, ...location.args, NO_PERSIST],
    env: location.env,
  };
}

async function runWrapped(
  executor: KopiaExecutor,
  line: LocationArgs,
  password: string,
  code: 'KOPIA_REPO_INIT_FAILED' | 'KOPIA_REPO_OPEN_FAILED',
  wrap: (inner: string) => string,
): Promise<void> {
  try {
    await executor.run(line.args, { password, env: line.env });
  } catch (error) {
    if (!(error instanceof KopiaError)) throw error;
    throw new KopiaError(code, wrap(error.message), {
      exitCode: error.exitCode,
      stdout: error.stdout,
      stderr: error.stderr,
      cause: error,
    });
  }
}

export async function createRepository(executor: KopiaExecutor, access: RepositoryAccess): Promise<void> {
  const line = repositoryLine('create', access);
  await runWrapped(executor, line, access.password, 'KOPIA_REPO_INIT_FAILED', kopiaMessage.repoInitFailed);
}

export async function connectRepository(executor: KopiaExecutor, access: RepositoryAccess): Promise<void> {
  const line = repositoryLine('connect', access);
  await runWrapped(executor, line, access.password, 'KOPIA_REPO_OPEN_FAILED', kopiaMessage.repoOpenFailed);
}

export async function disconnectRepository(executor: KopiaExecutor, ref: Pick<RepositoryRef, 'configFile'>): Promise<void> {
  await executor.run([...configArgs(ref.configFile), 'repository', 'disconnect']);
}

export function parseKopiaJson(output: string, command: string): unknown {
  const text = (output ?? '').trim();
  if (text.length === 0) {
    throw new KopiaError('KOPIA_PARSE_ERROR', kopiaMessage.emptyJson(command));
  }
  try {
    return JSON.parse(text) as unknown;
  } catch (cause) {
    const message = cause instanceof Error ? cause.message : String(cause);
    throw new KopiaError('KOPIA_PARSE_ERROR', kopiaMessage.jsonParse(command, message), { cause });
  }
}

export async function repositoryStatus(executor: KopiaExecutor, ref: RepositoryRef): Promise<KopiaRepositoryStatus> {
  const { stdout } = await executor.run([...configArgs(ref.configFile), 'repository', 'status', '--json'], {
    password: ref.password,
  });
  const value = parseKopiaJson(stdout, 'repository status');
  const parsed = kopiaRepositoryStatusSchema.safeParse(value);
  if (!parsed.success) {
    throw new KopiaError('KOPIA_PARSE_ERROR', kopiaMessage.statusInvalid(parsed.error.message), {
      cause: parsed.error,
    });
  }
  return parsed.data;
}
