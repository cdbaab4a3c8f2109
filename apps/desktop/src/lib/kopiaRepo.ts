import { connectRepository, createRepository } from '@velmora/kopia-bridge/repo';
import { KopiaError } from '@velmora/kopia-bridge/types';
import type { KvStore } from './desktopShell';
import { getKopiaExecutor } from './kopiaSidecar';

export { KopiaError } from '@velmora/kopia-bridge/types';
export { KOPIA_SIDECAR } from './kopiaSidecar';

/** Store file that remembers each account's Kopia configuration path. */
export const STORE_NAME = 'velmora.json';
export const STORE_KEY_PREFIX = 'repoConfigFile.';

export interface ResolvedRepoPaths {
  configFile: string;
  repoPath: string;
}
export type InitLocalRepoOutput = ResolvedRepoPaths;
export interface InitLocalRepoInput {
  accountId: string;
  /** The Kopia repository password; handed to Kopia only through its environment. */
  password: string;
}

export async function resolveRepoPaths(accountId: string): Promise<ResolvedRepoPaths> {
  if (!accountId) throw new Error('resolveRepoPaths: accountId zorunlu');
  const { getAppDataDir, joinPath } = await import('./desktopShell');
  const appData = await getAppDataDir();
  const configFile = await joinPath(appData, 'Velmora', 'configs', `${accountId}.config`);
  const repoPath = await joinPath(appData, 'Velmora', 'repo', accountId);
  return { configFile, repoPath };
}

/** Kopia creates the repository folder and the config file, but not their parents. */
async function ensureParentFolders(paths: ResolvedRepoPaths): Promise<void> {
  const [{ dirname }, { mkdir }] = await Promise.all([import('../host/path'), import('../host/fs')]);
  const configParent = await dirname(paths.configFile);
  const repoParent = await dirname(paths.repoPath);
  await mkdir(configParent, { recursive: true });
  await mkdir(repoParent, { recursive: true });
}

function openRepoStore(): Promise<KvStore> {
  return import('./desktopShell').then(({ openStore }) => openStore(STORE_NAME));
}

async function rememberConfigFile(accountId: string, configFile: string): Promise<void> {
  const store = await openRepoStore();
  await store.set(STORE_KEY_PREFIX + accountId, configFile);
}

type RepoOp = typeof createRepository;

async function prepareAndRun(
  name: 'initLocalRepo' | 'connectLocalRepo',
  input: InitLocalRepoInput,
  run: (op: { configFile: string; repoPath: string; password: string }) => Promise<void>,
): Promise<InitLocalRepoOutput> {
  if (!input.password) throw new Error(`${name}: password zorunlu`);
  const paths = await resolveRepoPaths(input.accountId);
  await ensureParentFolders(paths);
  await run({ ...paths, password: input.password });
  // Only a repository that Kopia really made or opened is remembered.
  await rememberConfigFile(input.accountId, paths.configFile);
  return paths;
}

function access(repoOp: RepoOp) {
  return async ({ configFile, repoPath, password }: { configFile: string; repoPath: string; password: string }) => {
    const executor = await getKopiaExecutor();
    await repoOp(executor, { configFile, password, config: { type: 'filesystem', path: repoPath } });
  };
}

/**
 * Creates the account's repository on this device and remembers its config path.
 * When the repository folder already holds a repository (an earlier creation whose store
 * write failed, or one interrupted half-way), creating again can never succeed; connecting
 * with the same password takes it over. If that fails too, the creation error is reported.
 */
export function initLocalRepo(input: InitLocalRepoInput): Promise<InitLocalRepoOutput> {
  return prepareAndRun('initLocalRepo', input, async (op) => {
    try {
      await access(createRepository)(op);
    } catch (createError) {
      if (!(createError instanceof KopiaError) || createError.exitCode === undefined) throw createError;
      try {
        await access(connectRepository)(op);
      } catch {
        throw createError;
      }
    }
  });
}

/** Opens an existing repository of the account and remembers its config path. */
export function connectLocalRepo(input: InitLocalRepoInput): Promise<InitLocalRepoOutput> {
  return prepareAndRun('connectLocalRepo', input, access(connectRepository));
}

export async function loadRepoConfigForAccount(accountId: string): Promise<string | null> {
  if (!accountId) return null;
  let store: KvStore;
  try {
    store = await openRepoStore();
  } catch {
    // Outside the desktop host there is no store, hence no repository.
    return null;
  }
  const value = await store.get(STORE_KEY_PREFIX + accountId);
  return typeof value === 'string' && value.length > 0 ? value : null;
}
