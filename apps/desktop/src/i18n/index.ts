export {
  CATALOGUES,
  DEFAULT_LOCALE,
  DESKTOP_LOCALES,
  LOCAL_STORAGE_KEY,
  STORE_FILE,
  STORE_KEY,
  dateLocaleOf,
  formatDate,
  formatDateTime,
  getInitialLocale,
  isDesktopLocale,
  type DesktopLocale,
  type DesktopMessages,
} from './locale';
export { INTERPOLATION_RE, translate, type TranslationKey, type TranslationVars } from './translate';
export { createLocaleStore, localeStore, type LocaleState, type LocaleStore } from './localeStore';
export { I18nContext, I18nProvider, useLocale, useT, type I18nContextValue, type TranslateFn } from './I18nProvider';
// LocaleSwitcher is imported from its own module: only the chrome shows it, and the chrome is
// not part of the entry script.
