import { en, tr, type LocaleTr } from '@velmora/shared';

export type DesktopLocale = 'tr' | 'en';
export const DESKTOP_LOCALES: readonly DesktopLocale[] = ['tr', 'en'];
export const DEFAULT_LOCALE: DesktopLocale = 'tr';

/** Local storage key: read synchronously for the first paint. */
export const LOCAL_STORAGE_KEY = 'velmora.locale';
/** Host key-value store file and key: read inside the desktop shell, wins over local storage. */
export const STORE_FILE = 'velmora.settings.json';
export const STORE_KEY = 'locale';

export type DesktopMessages = LocaleTr;

export const CATALOGUES: Record<DesktopLocale, DesktopMessages> = { tr, en };

export function isDesktopLocale(value: unknown): value is DesktopLocale {
  return value === 'tr' || value === 'en';
}

function readLocalStorage(): string | null {
  try {
    return window.localStorage.getItem(LOCAL_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** Stored choice first, then the web view's language, then Turkish. */
export function getInitialLocale(): DesktopLocale {
  const stored = typeof window === 'undefined' ? null : readLocalStorage();
  if (isDesktopLocale(stored)) return stored;
  const system = typeof navigator === 'undefined' ? '' : (navigator.language ?? '');
  const prefix = system.slice(0, 2).toLowerCase();
  return isDesktopLocale(prefix) ? prefix : DEFAULT_LOCALE;
}

/** Date and time formatting locale of the screens. */
export function dateLocaleOf(locale: DesktopLocale): 'tr-TR' | 'en-US' {
  return locale === 'tr' ? 'tr-TR' : 'en-US';
}

export function formatDateTime(
  value: Date | string | number,
  locale: DesktopLocale,
  options?: Intl.DateTimeFormatOptions,
): string {
  const date = value instanceof Date ? value : new Date(value);
  return date.toLocaleString(dateLocaleOf(locale), options);
}

export function formatDate(
  value: Date | string | number,
  locale: DesktopLocale,
  options?: Intl.DateTimeFormatOptions,
): string {
  const date = value instanceof Date ? value : new Date(value);
  return date.toLocaleDateString(dateLocaleOf(locale), options);
}
