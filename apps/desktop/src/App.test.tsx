import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { App, preloadScreens, Providers } from './App';
import { LOCAL_STORAGE_KEY } from './i18n';
import { localeStore } from './i18n/localeStore';
import { useAuthStore } from './store/auth';
import { useNavStore, type Route } from './store/nav';
import { useRepoStore } from './store/repo';

vi.mock('./lib/api/restoreRequests', () => ({ useRestoreRequestsPendingCount: () => ({ count: 0 }) }));
vi.mock('./lib/api/notifications', () => ({
  listNotifications: async () => ({ data: [], unread_count: 0 }),
  markNotificationRead: async () => undefined,
}));
vi.mock('./lib/desktopShell', () => ({ openStore: vi.fn() }));
vi.mock('./pages/setup/SetupWizard', () => ({ SetupWizard: () => <p>setup-screen</p> }));
vi.mock('./components/unlock/AuthBootstrap', () => ({
  AuthBootstrap: ({ onUnlocked }: { onUnlocked: () => void }) => (
    <button
      type="button"
      onClick={() => {
        useRepoStore.getState().setMasterKey(new Uint8Array(32), 'repo-password');
        onUnlocked();
      }}
    >
      unlock-screen
    </button>
  ),
}));

function sessionAndKey(signedIn: boolean, unlocked: boolean) {
  if (signedIn) {
    useAuthStore.setState({
      accessToken: 'token',
      isAuthenticated: true,
      user: { id: 'u1', email: 'ali@ornek.com.tr', name: 'Ali', role: 'owner', totp_enabled: false },
      account: null,
    } as never);
  }
  if (unlocked) useRepoStore.getState().setMasterKey(new Uint8Array(32), 'repo-password');
}

function renderApp() {
  return render(
    <Providers>
      <App />
    </Providers>,
  );
}

// As in the program once its first frame is shown: the chrome and the pages are loaded.
beforeAll(() => preloadScreens());
beforeEach(() => {
  window.localStorage.setItem('velmora:tour:completed', '1');
  void localeStore.getState().setLocale('tr');
});
afterEach(() => {
  cleanup();
  useAuthStore.getState().clear();
  useRepoStore.getState().lock();
  useNavStore.setState(useNavStore.getInitialState());
  window.localStorage.clear();
});

describe('gate', () => {
  it.each<[string, boolean, boolean, Route, string]>([
    ['nobody signed in', false, false, 'dashboard', 'setup'],
    ['signed in on the setup route', true, true, 'setup', 'setup'],
    ['signed in without a master key', true, false, 'jobs', 'unlock'],
    ['unlocked', true, true, 'jobs', 'chrome'],
  ])('%s shows the %s screen', (_name, signedIn, unlocked, route, expected) => {
    sessionAndKey(signedIn, unlocked);
    useNavStore.getState().navigate(route);
    renderApp();
    const shown = screen.queryByRole('navigation')
      ? 'chrome'
      : screen.queryByText('unlock-screen')
        ? 'unlock'
        : screen.queryByText('setup-screen')
          ? 'setup'
          : 'none';
    expect(shown).toBe(expected);
  });

  it('shows the page of each navigation button', async () => {
    sessionAndKey(true, true);
    useNavStore.getState().navigate('dashboard');
    renderApp();
    const user = userEvent.setup();
    for (const [button, heading] of [
      ['Yedek Görevleri', 'Yedek Görevleri'],
      ['Yeni Yedek', 'Yeni yedek'],
      ['Yedekler', 'Yedekler'],
      ['Geri Yükle', 'Geri Yükle'],
      ['Geri Yükle İstekleri', 'Geri Yükle İstekleri'],
      ['Ayarlar', 'Ayarlar'],
      // The dashboard's heading is its greeting.
      ['Panel', '👋'],
    ]) {
      await user.click(screen.getByRole('button', { name: button }));
      expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(heading!);
    }
  });

  it('leads from sign-out through sign-in and unlock to the dashboard', async () => {
    sessionAndKey(true, true);
    useNavStore.getState().navigate('settings');
    renderApp();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Çıkış' }));
    expect(screen.getByText('setup-screen')).toBeInTheDocument();
    // The wizard's hand-over after signing in to an account that already has a master key.
    act(() => {
      sessionAndKey(true, false);
      useNavStore.getState().navigate('jobs');
    });
    await user.click(screen.getByText('unlock-screen'));
    expect(screen.getByRole('navigation')).toBeInTheDocument();
    expect(useNavStore.getState().route).toBe('dashboard');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('👋');
  });

  it('switching the language relabels the navigation and <html lang>', async () => {
    sessionAndKey(true, true);
    useNavStore.getState().navigate('dashboard');
    renderApp();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Dil' }));
    await user.click(screen.getByRole('option', { name: /English/ }));
    expect(await screen.findByRole('button', { name: 'Backup Jobs' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Sign out' })).toBeInTheDocument();
    expect(document.documentElement.lang).toBe('en');
    expect(window.localStorage.getItem(LOCAL_STORAGE_KEY)).toBe('en');
  });
});
