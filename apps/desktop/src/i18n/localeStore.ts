import { createStore } from 'zustand/vanilla';
import { isDesktopShell } from '../lib/env';
import {
  getInitialLocale,
  isDesktopLocale,
  LOCAL_STORAGE_KEY,
  STORE_FILE,
  STORE_KEY,
  type DesktopLocale,
} from './locale';

export interface LocaleState {
  locale: DesktopLocale;
  setLocale: (next: DesktopLocale) => Promise<void>;
  hydrate: () => Promise<void>;
}

interface SettingsStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

// The host wrappers are loaded on first use so a plain browser page never pulls them in.
async function openSettingsStore(): Promise<SettingsStore> {
  const shell = await import('../lib/desktopShell');
  return (await shell.openStore(STORE_FILE)) as SettingsStore;
}

export function setDocumentLanguage(locale: DesktopLocale): void {
  if (typeof document !== 'undefined') document.documentElement.lang = locale;
}

export function createLocaleStore(initial: DesktopLocale = getInitialLocale()) {
  // Bumped by every choice, so a store read that started earlier cannot undo it.
  let choices = 0;

  return createStore<LocaleState>()((set, get) => ({
    locale: initial,

    async setLocale(next) {
      if (next === get().locale) return;
      choices += 1;
      set({ locale: next });
      try {
        window.localStorage.setItem(LOCAL_STORAGE_KEY, next);
      } catch {
        // Unwritable local storage: the store file (or detection) decides next time.
      }
      setDocumentLanguage(next);
      if (isDesktopShell()) {
        try {
          const store = await openSettingsStore();
          await store.set(STORE_KEY, next);
        } catch {
          // Ignored: the next start falls back to local storage and detection.
        }
      }
    },

    async hydrate() {
      if (!isDesktopShell()) return;
      const choicesAtStart = choices;
      let stored: unknown;
      try {
        const store = await openSettingsStore();
        stored = await store.get(STORE_KEY);
      } catch {
        return;
      }
      if (choices !== choicesAtStart) return;
      if (isDesktopLocale(stored) && stored !== get().locale) {
        set({ locale: stored });
        setDocumentLanguage(stored);
      }
    },
  }));
}

export type LocaleStore = ReturnType<typeof createLocaleStore>;

export const localeStore: LocaleStore = createLocaleStore();
