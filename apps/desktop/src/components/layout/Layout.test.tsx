import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { useAuthStore } from '../../store/auth';
import { useNavStore, type Route } from '../../store/nav';
import { useRepoStore } from '../../store/repo';
import { STORAGE_KEY as TOUR_KEY } from '../tour/tourStorage';
import { preloadChrome } from './chromeParts';
import { Layout } from './Layout';

const pending = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../lib/api/restoreRequests', () => ({
  useRestoreRequestsPendingCount: () => ({ count: pending.count }),
}));
vi.mock('../../lib/desktopShell', () => ({ openStore: vi.fn() }));
vi.mock('../../lib/api/notifications', () => ({
  listNotifications: async () => ({ data: [], unread_count: 0 }),
  markNotificationRead: async () => undefined,
}));

const USER = { id: 'u1', email: 'ayse@ornek.com.tr', name: 'Ayşe', role: 'owner', totp_enabled: false };
const ACCOUNT = { id: 'a1', account_type: 'accountant', display_name: 'Ofis', density_mode: 'comfort', locale: 'tr' };

function signIn(user: object | null = USER, account: object | null = ACCOUNT) {
  useAuthStore.setState({ accessToken: 'token', isAuthenticated: true, user, account } as never);
  useRepoStore.getState().setMasterKey(new Uint8Array(32).fill(7), 'repo-password');
}

function renderLayout(route: Route = 'dashboard', client = new QueryClient()) {
  useNavStore.getState().navigate(route);
  render(
    <QueryClientProvider client={client}>
      <I18nProvider store={createLocaleStore('tr')}>
        <Layout>
          <input aria-label="field" />
          <div contentEditable suppressContentEditableWarning data-testid="editable" />
        </Layout>
      </I18nProvider>
    </QueryClientProvider>,
  );
  return client;
}

// As in the program once its first frame is shown: help and tour are loaded.
beforeAll(() => preloadChrome());
beforeEach(() => {
  pending.count = 0;
  window.localStorage.setItem(TOUR_KEY, '1');
  signIn();
});
afterEach(() => {
  cleanup();
  window.localStorage.clear();
  useAuthStore.getState().clear();
  useRepoStore.getState().lock();
  vi.useRealTimers();
});

describe('navigation bar', () => {
  it('lists the items in order and marks only the current route', () => {
    renderLayout('jobs');
    const nav = screen.getByRole('navigation');
    const buttons = within(nav).getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual([
      'Panel',
      'Yedek Görevleri',
      'Yeni Yedek',
      'Yedekler',
      'Geri Yükle',
      'Geri Yükle İstekleri',
      'Ayarlar',
    ]);
    expect(buttons.map((b) => b.getAttribute('data-tour'))).toEqual([
      'nav-dashboard',
      'nav-jobs',
      'nav-backup-new',
      'nav-snapshots',
      'nav-restore',
      'nav-restore-requests',
      'nav-settings',
    ]);
    expect(buttons.filter((b) => b.getAttribute('aria-current') === 'page')).toEqual([buttons[1]]);
  });

  it.each<Route>(['jobs-new', 'job-detail'])('shows no active button on %s', (route) => {
    renderLayout(route);
    expect(within(screen.getByRole('navigation')).queryByRole('button', { current: 'page' })).toBeNull();
  });

  it('navigates on click', async () => {
    renderLayout('dashboard');
    await userEvent.click(screen.getByRole('button', { name: 'Yedekler' }));
    expect(useNavStore.getState().route).toBe('snapshots');
  });
});

describe('pending restore-request badge', () => {
  it.each([
    [0, null],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [2500, '99+'],
  ])('count %i shows %s', (count, text) => {
    pending.count = count;
    renderLayout();
    const button = screen.getByTestId('nav-restore-requests');
    const badge = within(button).queryByRole('status');
    if (text === null) {
      expect(badge).toBeNull();
      return;
    }
    expect(badge).toHaveTextContent(text);
    expect(badge).toHaveAttribute('aria-label', `Bekleyen geri yükle isteği: ${text}`);
    expect(badge).toHaveAttribute('data-variant', 'warning');
    expect(badge).toHaveAttribute('aria-live', 'polite');
  });
});

describe('help shortcut', () => {
  const helpOpen = () => screen.queryByTestId('help-drawer') !== null;

  it('"?" toggles the help outside fields but is typed inside them', () => {
    renderLayout();
    fireEvent.keyDown(screen.getByLabelText('field'), { key: '?' });
    expect(helpOpen()).toBe(false);
    fireEvent.keyDown(screen.getByTestId('editable'), { key: '?' });
    expect(helpOpen()).toBe(false);
    fireEvent.keyDown(document.body, { key: '?' });
    expect(helpOpen()).toBe(true);
    fireEvent.keyDown(document.body, { key: '?' });
    expect(helpOpen()).toBe(false);
  });

  it('F1 toggles the help even inside a field and suppresses the default', () => {
    renderLayout();
    const event = new KeyboardEvent('keydown', { key: 'F1', bubbles: true, cancelable: true });
    act(() => {
      screen.getByLabelText('field').dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(helpOpen()).toBe(true);
  });

  it('the "?" button carries its label and tooltip and toggles the help', async () => {
    renderLayout();
    const button = screen.getByTestId('help-toggle');
    expect(button).toHaveAccessibleName('Yardım');
    expect(button).toHaveAttribute('title', 'Yardım (F1)');
    await userEvent.click(button);
    expect(helpOpen()).toBe(true);
  });
});

describe('user line', () => {
  it.each([
    ['e-mail and account type', USER, ACCOUNT, 'ayse@ornek.com.tr · accountant'],
    ['no account', USER, null, 'ayse@ornek.com.tr · —'],
    ['no e-mail', { ...USER, email: '' }, ACCOUNT, null],
  ])('%s', (_name, user, account, expected) => {
    signIn(user, account);
    renderLayout();
    const line = screen.queryByTestId('user-line');
    if (expected === null) expect(line).toBeNull();
    else expect(line).toHaveTextContent(expected);
  });
});

describe('logout', () => {
  it('locks the key, clears the session and the query cache, and returns to setup', async () => {
    const key = useRepoStore.getState().masterKey!;
    const client = new QueryClient();
    client.setQueryData(['restore-requests', { status: '' }], { data: ['previous account'] });
    renderLayout('jobs', client);
    await userEvent.click(screen.getByRole('button', { name: 'Çıkış' }));
    expect(key.every((b) => b === 0)).toBe(true);
    expect(useRepoStore.getState().masterKey).toBeNull();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(useAuthStore.getState().accessToken).toBeNull();
    expect(client.getQueryCache().getAll()).toHaveLength(0);
    expect(useNavStore.getState().route).toBe('setup');
  });
});

describe('tour start', () => {
  const tourShown = () => screen.queryByTestId('onboarding-tour') !== null;

  it('opens the tour 250 ms after the chrome shows, unless it was completed', () => {
    vi.useFakeTimers();
    window.localStorage.removeItem(TOUR_KEY);
    renderLayout();
    act(() => vi.advanceTimersByTime(249));
    expect(tourShown()).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(tourShown()).toBe(true);
  });

  it('stays closed once completed', () => {
    vi.useFakeTimers();
    renderLayout();
    act(() => vi.advanceTimersByTime(5_000));
    expect(tourShown()).toBe(false);
  });

  it('drops the wait when the user goes before it ends', () => {
    vi.useFakeTimers();
    window.localStorage.removeItem(TOUR_KEY);
    renderLayout();
    act(() => vi.advanceTimersByTime(100));
    act(() => useAuthStore.setState({ user: null }));
    act(() => vi.advanceTimersByTime(5_000));
    expect(tourShown()).toBe(false);
  });
});

describe('Escape and the layers over the page', () => {
  const shown = () =>
    ({
      tour: screen.queryByTestId('onboarding-tour') !== null,
      drawer: screen.queryByTestId('help-drawer') !== null,
      languages: screen.queryByRole('listbox') !== null,
    }) as const;
  const escape = (repeat = false) => {
    const event = new KeyboardEvent('keydown', { key: 'Escape', repeat, bubbles: true, cancelable: true });
    act(() => {
      (document.activeElement ?? document.body).dispatchEvent(event);
    });
    return event;
  };
  const renderWithTourDue = () => {
    window.localStorage.removeItem(TOUR_KEY);
    vi.useFakeTimers();
    renderLayout();
  };
  const openTour = () => act(() => vi.advanceTimersByTime(250));
  const openDrawer = () => fireEvent.keyDown(document.body, { key: 'F1' });

  it.each([
    ['opened before the tour', [openDrawer, openTour]],
    ['opened while the tour shows', [openTour, openDrawer]],
  ])('closes the tour over the help drawer first, then the drawer %s', (_name, order) => {
    renderWithTourDue();
    for (const open of order) open();
    expect(shown()).toMatchObject({ tour: true, drawer: true });
    // the drawer's search field holds the focus: a text field of the layer under the tour
    act(() => screen.getByRole('searchbox').focus());
    expect(escape().defaultPrevented).toBe(true);
    expect(shown()).toMatchObject({ tour: false, drawer: true });
    escape();
    expect(shown()).toMatchObject({ tour: false, drawer: false });
  });

  it('closes the drawer over the page and the open language list under it, one per press', () => {
    renderLayout();
    fireEvent.click(screen.getByTestId('locale-switcher'));
    openDrawer();
    expect(shown()).toEqual({ tour: false, drawer: true, languages: true });
    escape();
    expect(shown()).toEqual({ tour: false, drawer: false, languages: true });
    escape();
    expect(shown()).toEqual({ tour: false, drawer: false, languages: false });
  });

  it('closes one layer for a held key, and leaves Escape to the page once none is open', () => {
    renderWithTourDue();
    openTour();
    openDrawer();
    escape();
    expect(escape(true).defaultPrevented).toBe(true);
    expect(shown()).toMatchObject({ tour: false, drawer: true });
    escape();
    const pageSaw = vi.fn();
    screen.getByLabelText('field').addEventListener('keydown', pageSaw);
    act(() => screen.getByLabelText('field').focus());
    expect(escape().defaultPrevented).toBe(false);
    expect(pageSaw).toHaveBeenCalledOnce();
  });
});
