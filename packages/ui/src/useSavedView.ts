import { useCallback, useEffect, useRef, useState } from 'react';

/** One named snapshot of a screen's filter settings. */
export interface SavedView {
  name: string;
  /** The caller's state at the moment of saving, as it came back from storage. */
  state: Readonly<Record<string, unknown>>;
  /** Milliseconds since the Unix epoch. */
  createdAt: number;
}

/** The part of the web view's storage interface that saved views need. */
export interface SavedViewStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface UseSavedViewOptions {
  storageKey: string;
  /** The caller's current state; saved as it is at the moment of `save`. */
  state: Readonly<Record<string, unknown>>;
  /**
   * Applies a loaded state. The state comes from storage, which other code or an older build
   * may have written: check each field before using it.
   */
  onLoad: (state: Readonly<Record<string, unknown>>) => void;
  /**
   * Read at mount. Defaults to the web view's local storage; null (or storage that cannot be
   * reached) keeps the views in memory only, for as long as the screen is shown.
   */
  storage?: SavedViewStorage | null;
}

export interface UseSavedViewResult {
  views: readonly SavedView[];
  currentName: string | null;
  save: (name: string) => void;
  load: (name: string) => void;
  remove: (name: string) => void;
}

export const ENVELOPE_VERSION = 1;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isSavedView(value: unknown): value is SavedView {
  return (
    isRecord(value) &&
    typeof value.name === 'string' &&
    value.name !== '' &&
    isRecord(value.state) &&
    typeof value.createdAt === 'number' &&
    Number.isFinite(value.createdAt)
  );
}

/**
 * The views of a stored envelope. Anything that is not a version-1 envelope reads as no views;
 * inside one, damaged entries are skipped so that one bad entry cannot take the others with it.
 */
export function parseEnvelope(text: string | null): SavedView[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!isRecord(value) || value.v !== ENVELOPE_VERSION || !Array.isArray(value.views)) return [];
  return value.views.filter(isSavedView).map((view) => ({ name: view.name, state: view.state, createdAt: view.createdAt }));
}

export function serializeEnvelope(views: readonly SavedView[]): string {
  return JSON.stringify({ v: ENVELOPE_VERSION, views });
}

export function newestFirst(views: readonly SavedView[]): SavedView[] {
  return [...views].sort((a, b) => b.createdAt - a.createdAt);
}

function defaultStorage(): SavedViewStorage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    // Reaching localStorage itself throws when the profile forbids storage.
    return null;
  }
}

function readStored(storage: SavedViewStorage, key: string): SavedView[] | null {
  try {
    return parseEnvelope(storage.getItem(key));
  } catch {
    return null;
  }
}

function writeStored(storage: SavedViewStorage, key: string, views: readonly SavedView[]): boolean {
  try {
    storage.setItem(key, serializeEnvelope(views));
    return true;
  } catch {
    return false;
  }
}

/**
 * Named views of a screen's state, kept in storage under `storageKey` and shared by every
 * window of the profile. Every operation starts from what is stored now, so views saved in
 * another window are not overwritten by a stale list.
 */
export function useSavedView({ storageKey, state, onLoad, storage: given }: UseSavedViewOptions): UseSavedViewResult {
  // Taken once: a storage object made anew on every render must not restart the listeners.
  const [storage] = useState(() => (given === undefined ? defaultStorage() : given));

  const stateRef = useRef(state);
  stateRef.current = state;
  const onLoadRef = useRef(onLoad);
  onLoadRef.current = onLoad;

  const [views, setViews] = useState<readonly SavedView[]>(() =>
    storage === null ? [] : newestFirst(readStored(storage, storageKey) ?? []),
  );
  const [currentName, setCurrentName] = useState<string | null>(null);

  // What this page holds. When storage cannot be read, or refused the last write, it is the
  // only complete list, so the next change starts from it rather than dropping views saved
  // since.
  const memory = useRef<readonly SavedView[]>(views);
  const storedIsBehind = useRef(false);

  const base = useCallback((): readonly SavedView[] => {
    if (storage === null || storedIsBehind.current) return memory.current;
    const stored = readStored(storage, storageKey);
    if (stored === null) return memory.current;
    return stored;
  }, [storage, storageKey]);

  const commit = useCallback(
    (next: readonly SavedView[]) => {
      if (storage !== null) storedIsBehind.current = !writeStored(storage, storageKey, next);
      memory.current = next;
      setViews(next);
    },
    [storage, storageKey],
  );

  useEffect(() => {
    if (storage === null) return undefined;
    const reread = () => {
      const stored = readStored(storage, storageKey);
      if (stored === null) return;
      storedIsBehind.current = false;
      memory.current = newestFirst(stored);
      setViews(memory.current);
    };
    reread();
    // Another window of the same profile changed the key (null: it cleared the storage).
    const onStorage = (event: StorageEvent) => {
      if (event.key === storageKey || event.key === null) reread();
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [storage, storageKey]);

  const save = useCallback(
    (name: string) => {
      const trimmed = name.trim();
      if (trimmed === '') return;
      const view: SavedView = { name: trimmed, state: stateRef.current, createdAt: Date.now() };
      commit([view, ...base().filter((v) => v.name !== trimmed)]);
      setCurrentName(trimmed);
    },
    [base, commit],
  );

  const load = useCallback(
    (name: string) => {
      const view = base().find((v) => v.name === name);
      if (!view) return;
      onLoadRef.current(view.state);
      setCurrentName(name);
    },
    [base],
  );

  const remove = useCallback(
    (name: string) => {
      commit(base().filter((v) => v.name !== name));
      setCurrentName((current) => (current === name ? null : current));
    },
    [base, commit],
  );

  return { views, currentName, save, load, remove };
}
