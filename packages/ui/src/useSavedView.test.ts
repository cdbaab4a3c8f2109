import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSavedView, type SavedView, type SavedViewStorage, type UseSavedViewOptions } from './useSavedView';

const KEY = 'desktop:jobs:views';

class MemoryStorage implements SavedViewStorage {
  readonly items = new Map<string, string>();
  refuseWrites = false;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.refuseWrites) throw new DOMException('quota', 'QuotaExceededError');
    this.items.set(key, value);
  }
}

const view = (name: string, createdAt: number, tag = ''): SavedView => ({
  name,
  state: { search: '', type: '', status: '', tag },
  createdAt,
});
const envelope = (views: unknown[]) => JSON.stringify({ v: 1, views });
const names = (views: readonly SavedView[]) => views.map((v) => v.name);
const stored = (storage: MemoryStorage) => JSON.parse(storage.getItem(KEY)!) as { v: number; views: SavedView[] };

function setup(storage: SavedViewStorage | null | undefined, state: Record<string, unknown> = { tag: 'x' }) {
  const onLoad = vi.fn();
  const hook = renderHook((props: Partial<UseSavedViewOptions>) =>
    useSavedView({ storageKey: KEY, state, onLoad, ...(storage === undefined ? {} : { storage }), ...props }),
  );
  return { ...hook, onLoad };
}

let now = 1_700_000_000_000;
beforeEach(() => {
  vi.spyOn(Date, 'now').mockImplementation(() => now);
});
afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe('useSavedView reading', () => {
  it('lists the stored views newest first', () => {
    const storage = new MemoryStorage();
    storage.items.set(KEY, envelope([view('eski', 1), view('yeni', 3), view('orta', 2)]));
    const { result } = setup(storage);
    expect(names(result.current.views)).toEqual(['yeni', 'orta', 'eski']);
    expect(result.current.currentName).toBeNull();
  });

  it.each([
    ['nothing stored', null],
    ['text that is not JSON', '{"v":1,"views":['],
    ['another version', JSON.stringify({ v: 2, views: [view('a', 1)] })],
    ['a version given as text', JSON.stringify({ v: '1', views: [view('a', 1)] })],
    ['views that are not a list', JSON.stringify({ v: 1, views: { a: view('a', 1) } })],
    ['a bare list', JSON.stringify([view('a', 1)])],
    ['null', 'null'],
  ])('reads %s as no views and leaves the stored text alone', (_, text) => {
    const storage = new MemoryStorage();
    if (text !== null) storage.items.set(KEY, text);
    const { result } = setup(storage);
    expect(result.current.views).toEqual([]);
    expect(storage.getItem(KEY)).toBe(text);
  });

  it('drops damaged entries, keeps the good ones, and rewrites only on the next save', () => {
    const storage = new MemoryStorage();
    const text = envelope([
      view('iyi', 5),
      { state: {}, createdAt: 4 },
      { name: 42, state: {}, createdAt: 4 },
      { name: '', state: {}, createdAt: 4 },
      { name: 'durumsuz', state: 'tag=kritik', createdAt: 4 },
      { name: 'liste', state: ['kritik'], createdAt: 4 },
      { name: 'boş', state: null, createdAt: 4 },
      { name: 'tarihsiz', state: {}, createdAt: '2024-01-01' },
      null,
      'görünüm',
      view('ikinci', 1),
    ]);
    storage.items.set(KEY, text);
    const { result } = setup(storage);
    expect(names(result.current.views)).toEqual(['iyi', 'ikinci']);
    expect(storage.getItem(KEY)).toBe(text);

    act(() => result.current.load('ikinci'));
    expect(storage.getItem(KEY)).toBe(text);

    now = 10;
    act(() => result.current.save('yeni'));
    expect(names(stored(storage).views)).toEqual(['yeni', 'iyi', 'ikinci']);
  });

  it('replaces a damaged or foreign envelope with one holding only the new view', () => {
    const storage = new MemoryStorage();
    storage.items.set(KEY, JSON.stringify({ v: 2, views: [view('başka', 1)] }));
    const { result } = setup(storage, { tag: 'kritik' });
    act(() => result.current.save('Kritik işler'));
    expect(stored(storage)).toEqual({ v: 1, views: [{ name: 'Kritik işler', state: { tag: 'kritik' }, createdAt: now }] });
  });
});

describe('useSavedView operations', () => {
  it('save trims the name, replaces a view of that name and moves it to the top', () => {
    const storage = new MemoryStorage();
    storage.items.set(KEY, envelope([view('B', 2), view('A', 1)]));
    const { result, rerender } = setup(storage);

    now = 100;
    rerender({ state: { search: 'logo', tag: '' } });
    act(() => result.current.save('  A  '));
    expect(result.current.views).toEqual([{ name: 'A', state: { search: 'logo', tag: '' }, createdAt: 100 }, view('B', 2)]);
    expect(stored(storage).views).toEqual(result.current.views);
    expect(result.current.currentName).toBe('A');

    act(() => result.current.save('   '));
    expect(names(stored(storage).views)).toEqual(['A', 'B']);
    expect(result.current.currentName).toBe('A');
  });

  it('starts every operation from what is stored now, so views of another window survive', () => {
    const storage = new MemoryStorage();
    const { result } = setup(storage);
    storage.items.set(KEY, envelope([view('öteki pencere', 5)]));
    act(() => result.current.save('bu pencere'));
    expect(names(result.current.views)).toEqual(['bu pencere', 'öteki pencere']);
  });

  it('load applies the first view of exactly that name; an unknown name changes nothing', () => {
    const storage = new MemoryStorage();
    storage.items.set(KEY, envelope([view('Yıl sonu', 2, 'beyanname'), view('Yıl sonu', 1, 'eski'), view('yıl sonu', 3, 'küçük')]));
    const { result, onLoad } = setup(storage);
    act(() => result.current.load('Yıl sonu'));
    expect(onLoad).toHaveBeenCalledOnce();
    expect(onLoad).toHaveBeenCalledWith({ search: '', type: '', status: '', tag: 'beyanname' });
    expect(result.current.currentName).toBe('Yıl sonu');

    act(() => result.current.load('YIL SONU'));
    expect(onLoad).toHaveBeenCalledOnce();
    expect(result.current.currentName).toBe('Yıl sonu');
  });

  it('remove drops every view of that name and clears the current name only when it was that one', () => {
    const storage = new MemoryStorage();
    storage.items.set(KEY, envelope([view('A', 3), view('B', 2), view('A', 1)]));
    const { result } = setup(storage);
    act(() => result.current.load('B'));
    act(() => result.current.remove('A'));
    expect(names(stored(storage).views)).toEqual(['B']);
    expect(result.current.currentName).toBe('B');
    act(() => result.current.remove('B'));
    expect(result.current.views).toEqual([]);
    expect(result.current.currentName).toBeNull();
  });
});

describe('useSavedView without working storage', () => {
  it('keeps saving in memory when storage refuses writes, without losing earlier views', () => {
    const storage = new MemoryStorage();
    storage.items.set(KEY, envelope([view('kayıtlı', 1)]));
    storage.refuseWrites = true;
    const { result } = setup(storage);
    now = 2;
    act(() => result.current.save('bir'));
    now = 3;
    act(() => result.current.save('iki'));
    expect(names(result.current.views)).toEqual(['iki', 'bir', 'kayıtlı']);
    expect(names(stored(storage).views)).toEqual(['kayıtlı']);

    // once storage takes writes again, everything held in memory is written
    storage.refuseWrites = false;
    now = 4;
    act(() => result.current.save('üç'));
    expect(names(stored(storage).views)).toEqual(['üç', 'iki', 'bir', 'kayıtlı']);
  });

  it.each([
    ['no storage', null],
    [
      'storage whose reads throw',
      {
        getItem: () => {
          throw new DOMException('denied', 'SecurityError');
        },
        setItem: () => {
          throw new DOMException('denied', 'SecurityError');
        },
      },
    ],
  ])('with %s starts empty and keeps the views while the screen is shown', (_, storage) => {
    const { result, onLoad } = setup(storage, { tag: 'kritik' });
    expect(result.current.views).toEqual([]);
    act(() => result.current.save('bir'));
    act(() => result.current.save('iki'));
    expect(names(result.current.views)).toEqual(['iki', 'bir']);
    act(() => result.current.load('bir'));
    expect(onLoad).toHaveBeenCalledWith({ tag: 'kritik' });
  });

  it('falls back to memory when the web view has no local storage', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const { result } = setup(undefined);
    act(() => result.current.save('bir'));
    expect(names(result.current.views)).toEqual(['bir']);
  });
});

describe('useSavedView and other windows', () => {
  it('re-reads and re-sorts when another window changes the key, and ignores other keys', () => {
    const { result } = setup(undefined);
    expect(result.current.views).toEqual([]);

    const text = envelope([view('eski', 1), view('yeni', 2)]);
    window.localStorage.setItem(KEY, text);
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'velmora.locale', newValue: 'en' }));
    });
    expect(result.current.views).toEqual([]);

    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: KEY, newValue: text }));
    });
    expect(names(result.current.views)).toEqual(['yeni', 'eski']);

    window.localStorage.clear();
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: null }));
    });
    expect(result.current.views).toEqual([]);
  });

  it('saves to the web view local storage by default', () => {
    const { result } = setup(undefined, { tag: 'mali-musavir' });
    act(() => result.current.save('Müşavir'));
    expect(JSON.parse(window.localStorage.getItem(KEY)!)).toEqual({
      v: 1,
      views: [{ name: 'Müşavir', state: { tag: 'mali-musavir' }, createdAt: now }],
    });
  });
});
