// Shared by the restore pages' tests: a signed-in, unlocked session inside the desktop host,
// and the page rendered in English (or the language asked for) with its own query cache.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactElement, ReactNode } from 'react';
import { CATALOGUES, I18nContext, type DesktopLocale } from '../../i18n';
import { useAuthStore } from '../../store/auth';
import { useRepoStore } from '../../store/repo';

export const CONFIG_FILE = '/data/Velmora/configs/acc_1.config';

export function startDesktopSession() {
  (window as unknown as Record<string, unknown>).__VELMORA_IPC__ = {};
  useAuthStore.setState({ accessToken: 'tok', isAuthenticated: true, account: { id: 'acc_1' } as never });
  useRepoStore.setState({ configFile: CONFIG_FILE, kopiaRepoPassword: 'repo-pw' });
}

export function leaveDesktop() {
  delete (window as unknown as Record<string, unknown>).__VELMORA_IPC__;
}

export function endDesktopSession() {
  leaveDesktop();
  useAuthStore.getState().clear();
  useRepoStore.setState({ configFile: null, kopiaRepoPassword: null });
}

export function renderInLanguage(ui: ReactElement, client: QueryClient, locale: DesktopLocale = 'en') {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <I18nContext.Provider value={{ locale, messages: CATALOGUES[locale] }}>{children}</I18nContext.Provider>
    </QueryClientProvider>
  );
  return render(ui, { wrapper });
}

/** The text of the restore banner, or null while it is hidden. */
export function bannerText(): string | null {
  return document.querySelector('[data-testid="restore-flow-text"]')?.textContent ?? null;
}
