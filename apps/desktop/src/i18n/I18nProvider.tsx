import { createContext, useCallback, useContext, useEffect, useMemo, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { CATALOGUES, type DesktopLocale, type DesktopMessages } from './locale';
import { localeStore as defaultLocaleStore, setDocumentLanguage, type LocaleStore } from './localeStore';
import { translate, type TranslationKey, type TranslationVars } from './translate';

export interface I18nContextValue {
  locale: DesktopLocale;
  messages: DesktopMessages;
}

export const I18nContext = createContext<I18nContextValue>({ locale: 'tr', messages: CATALOGUES.tr });

const LocaleStoreContext = createContext<LocaleStore>(defaultLocaleStore);

export function I18nProvider({ children, store = defaultLocaleStore }: { children?: ReactNode; store?: LocaleStore }) {
  const locale = useStore(store, (s) => s.locale);

  // The stored choice is read back once, at mount; reading it again after every change
  // could let a slow or stale read undo what the user just picked.
  useEffect(() => {
    void store.getState().hydrate();
  }, [store]);

  useEffect(() => {
    setDocumentLanguage(locale);
  }, [locale]);

  const value = useMemo(() => ({ locale, messages: CATALOGUES[locale] }), [locale]);
  return (
    <LocaleStoreContext.Provider value={store}>
      <I18nContext.Provider value={value}>{children}</I18nContext.Provider>
    </LocaleStoreContext.Provider>
  );
}

export type TranslateFn = (key: TranslationKey, vars?: TranslationVars) => string;

/** The translate function of the current catalogue; a new function only when the catalogue changes. */
export function useT(): TranslateFn {
  const { messages } = useContext(I18nContext);
  return useCallback((key: TranslationKey, vars?: TranslationVars) => translate(messages, key, vars), [messages]);
}

export function useLocale(): { locale: DesktopLocale; setLocale: (next: DesktopLocale) => Promise<void> } {
  const { locale } = useContext(I18nContext);
  const store = useContext(LocaleStoreContext);
  const setLocale = useStore(store, (s) => s.setLocale);
  return { locale, setLocale };
}
