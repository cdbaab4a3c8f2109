import { create } from 'zustand';

/** In-memory key and repository state; nothing here is ever written to disk. */
export interface RepoState {
  /** 32-byte master key; null means locked. */
  masterKey: Uint8Array | null;
  kopiaRepoPassword: string | null;
  /** Absolute path of the signed-in account's Kopia configuration file. */
  configFile: string | null;
  repoInitialized: boolean;
  activeSourcePath: string | null;

  setMasterKey(masterKey: Uint8Array, kopiaRepoPassword: string): void;
  setConfigFile(configFile: string): void;
  setRepoInitialized(repoInitialized: boolean): void;
  setActiveSourcePath(activeSourcePath: string | null): void;
  /**
   * Zeroes the master key's bytes and drops the keys. The repository fields go too, so the
   * next account to sign in never runs against this account's repository.
   */
  lock(): void;
}

export const useRepoStore = create<RepoState>()((set, get) => ({
  masterKey: null,
  kopiaRepoPassword: null,
  configFile: null,
  repoInitialized: false,
  activeSourcePath: null,

  setMasterKey: (masterKey, kopiaRepoPassword) => set({ masterKey, kopiaRepoPassword }),
  setConfigFile: (configFile) => set({ configFile }),
  setRepoInitialized: (repoInitialized) => set({ repoInitialized }),
  setActiveSourcePath: (activeSourcePath) => set({ activeSourcePath }),
  lock: () => {
    get().masterKey?.fill(0);
    set({ masterKey: null, kopiaRepoPassword: null, configFile: null, repoInitialized: false });
  },
}));
