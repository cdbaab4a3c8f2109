import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IPC_GLOBAL } from '../lib/env';
import { LOCAL_STORAGE_KEY, STORE_FILE } from './locale';
import { createLocaleStore } from './localeStore';

const store = vi.hoisted(() => ({
  get: vi.fn<(key: string) => Promise<unknown>>(),
  set: vi.fn<(key: string, value: unknown) => Promise<void>>(),
  delete: vi.fn(),
}));
const openStore = vi.hoisted(() => vi.fn(async (_file: string) => store));

vi.mock('../lib/desktopShell', () => ({ openStore }));

function insideShell(inside: boolean) {
  const w = window as unknown as Record<string, unknown>;
  if (inside) w[IPC_GLOBAL] = {};
  else delete w[IPC_GLOBAL];
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  vi.clearAllMocks();
  store.set.mockResolvedValue(undefined);
  window.localStorage.clear();
  document.documentElement.lang = 'tr';
  insideShell(true);
});
afterEach(() => insideShell(false));

describe('hydrate', () => {
  it('switches to a valid stored choice without rewriting local storage', async () => {
    window.localStorage.setItem(LOCAL_STORAGE_KEY, 'en');
    store.get.mockResolvedValue('tr');
    const locale = createLocaleStore('en');
    await locale.getState().hydrate();
    expect(openStore).toHaveBeenCalledWith(STORE_FILE);
    expect(store.get).toHaveBeenCalledWith('locale');
    expect(locale.getState().locale).toBe('tr');
    expect(window.localStorage.getItem(LOCAL_STORAGE_KEY)).toBe('en');
    expect(store.set).not.toHaveBeenCalled();
  });

  it.each([
    ['a value in capitals', () => store.get.mockResolvedValue('EN')],
    ['a missing value', () => store.get.mockResolvedValue(undefined)],
    ['a failed read', () => store.get.mockRejectedValue(new Error('io'))],
    ['a store that cannot open', () => openStore.mockRejectedValueOnce(new Error('denied'))],
  ])('ignores %s', async (_name, arrange) => {
    arrange();
    const locale = createLocaleStore('tr');
    await locale.getState().hydrate();
    expect(locale.getState().locale).toBe('tr');
  });

  it('does nothing outside the desktop shell', async () => {
    insideShell(false);
    const locale = createLocaleStore('tr');
    await locale.getState().hydrate();
    expect(openStore).not.toHaveBeenCalled();
  });

  it('never undoes a choice made while the read was pending', async () => {
    const read = deferred<unknown>();
    store.get.mockReturnValue(read.promise);
    const locale = createLocaleStore('tr');
    const hydrating = locale.getState().hydrate();
    await locale.getState().setLocale('en');
    read.resolve('tr');
    await hydrating;
    expect(locale.getState().locale).toBe('en');
    expect(document.documentElement.lang).toBe('en');
  });
});

describe('setLocale', () => {
  it('writes local storage, the store file and the document language', async () => {
    const locale = createLocaleStore('tr');
    await locale.getState().setLocale('en');
    expect(locale.getState().locale).toBe('en');
    expect(window.localStorage.getItem(LOCAL_STORAGE_KEY)).toBe('en');
    expect(store.set).toHaveBeenCalledWith('locale', 'en');
    expect(document.documentElement.lang).toBe('en');
  });

  it('writes nothing when the language is already shown', async () => {
    const locale = createLocaleStore('tr');
    await locale.getState().setLocale('tr');
    expect(window.localStorage.getItem(LOCAL_STORAGE_KEY)).toBeNull();
    expect(openStore).not.toHaveBeenCalled();
  });

  it('keeps the choice when both writes fail', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    store.set.mockRejectedValue(new Error('io'));
    const locale = createLocaleStore('tr');
    await expect(locale.getState().setLocale('en')).resolves.toBeUndefined();
    expect(locale.getState().locale).toBe('en');
    vi.restoreAllMocks();
  });

  it('uses only local storage outside the desktop shell', async () => {
    insideShell(false);
    const locale = createLocaleStore('tr');
    await locale.getState().setLocale('en');
    expect(window.localStorage.getItem(LOCAL_STORAGE_KEY)).toBe('en');
    expect(openStore).not.toHaveBeenCalled();
  });
});
