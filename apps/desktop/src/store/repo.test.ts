import { beforeEach, describe, expect, it } from 'vitest';
import { useRepoStore } from './repo';

const initial = useRepoStore.getState();
beforeEach(() => useRepoStore.setState(initial, true));

describe('useRepoStore', () => {
  it('lock() zeroes the held key bytes and forgets keys and the repository', () => {
    const key = new Uint8Array(32).map((_, i) => i + 1);
    const s = useRepoStore.getState();
    s.setMasterKey(key, 'kopia-pw');
    s.setConfigFile('/cfg/acc-1.config');
    s.setRepoInitialized(true);
    s.setActiveSourcePath('/home/u/Documents');
    expect(useRepoStore.getState()).toMatchObject({ masterKey: key, kopiaRepoPassword: 'kopia-pw', configFile: '/cfg/acc-1.config', repoInitialized: true });

    useRepoStore.getState().lock();

    expect(key.every((b) => b === 0)).toBe(true);
    expect(useRepoStore.getState()).toMatchObject({
      masterKey: null,
      kopiaRepoPassword: null,
      configFile: null,
      repoInitialized: false,
      activeSourcePath: '/home/u/Documents',
    });
  });

  it('lock() without a key only clears the fields', () => {
    useRepoStore.getState().setConfigFile('/cfg/a.config');
    expect(() => useRepoStore.getState().lock()).not.toThrow();
    expect(useRepoStore.getState()).toMatchObject({ masterKey: null, kopiaRepoPassword: null, configFile: null, repoInitialized: false });
  });

  it('notifies subscribers on every change', () => {
    const seen: (string | null)[] = [];
    const unsubscribe = useRepoStore.subscribe((s) => seen.push(s.configFile));
    useRepoStore.getState().setConfigFile('/a');
    useRepoStore.getState().lock();
    unsubscribe();
    expect(seen).toEqual(['/a', null]);
  });
});
