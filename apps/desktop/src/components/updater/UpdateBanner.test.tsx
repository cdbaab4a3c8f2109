import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge, removeBridge, type Handler } from '../../host/testBridge';
import { I18nProvider } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { loadUpdaterAPI } from './loadUpdaterAPI';
import { STORAGE_KEY } from './nextCheckAt';
import { RESTART_DELAY_MS, UpdateBanner } from './UpdateBanner';

// The real loader, watched: a snoozed banner must not even start loading.
vi.mock('./loadUpdaterAPI', async (original) => {
  const real = await original<typeof import('./loadUpdaterAPI')>();
  return { loadUpdaterAPI: vi.fn(real.loadUpdaterAPI) };
});

const OFFER = { rid: 4, currentVersion: '0.1.0', version: '0.2.0', date: '2026-03-01T10:00:00Z', body: 'notlar' };
const AVAILABLE_EN = 'Version 0.2.0 is ready — update now? (1-2 min; active jobs are unaffected.)';

function host(overrides: Record<string, Handler> = {}) {
  return installBridge({
    'plugin:updater|check': () => OFFER,
    'plugin:updater|download_and_install': () => null,
    'plugin:process|restart': () => null,
    ...overrides,
  });
}

function calls(bridge: ReturnType<typeof installBridge>, key: string) {
  return bridge.invoke.mock.calls.filter(([k]) => k === key);
}

function mount(locale: 'en' | 'tr' = 'en') {
  return render(
    <I18nProvider store={createLocaleStore(locale)}>
      <UpdateBanner />
    </I18nProvider>,
  );
}

/** Lets the mount's check (lazy imports and the host call) run to its end. */
async function settle(bridge: ReturnType<typeof installBridge>) {
  await waitFor(() => expect(calls(bridge, 'plugin:updater|check').length).toBeGreaterThan(0));
  await act(async () => {});
}

const TEN_O_CLOCK = Date.UTC(2026, 2, 10, 10, 0, 0);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(TEN_O_CLOCK);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.mocked(loadUpdaterAPI).mockClear();
  removeBridge();
  window.localStorage.clear();
});

describe('the check on mount', () => {
  it.each([
    { stored: new Date(TEN_O_CLOCK + 60_000).toISOString(), checks: false, why: 'snoozed for another minute' },
    { stored: new Date(TEN_O_CLOCK - 60_000).toISOString(), checks: true, why: 'snooze ended a minute ago' },
    { stored: 'yarın', checks: true, why: 'a stored value that is not a time' },
    { stored: null, checks: true, why: 'no snooze' },
  ])('$why: checks $checks', async ({ stored, checks }) => {
    if (stored !== null) window.localStorage.setItem(STORAGE_KEY, stored);
    const bridge = host();
    mount();
    if (checks) {
      await settle(bridge);
      expect(await screen.findByText(AVAILABLE_EN)).toBeInTheDocument();
    } else {
      // The snooze test comes before anything is loaded: nothing can be called later.
      await act(async () => {});
      expect(loadUpdaterAPI).not.toHaveBeenCalled();
      expect(bridge.invoke).not.toHaveBeenCalled();
      expect(screen.queryByTestId('update-banner')).toBeNull();
    }
  });

  it('shows nothing and stores nothing when there is no update, or when the check fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    for (const check of [() => null, () => Promise.reject(new Error('update check failed: offline'))]) {
      const bridge = host({ 'plugin:updater|check': check });
      const { unmount } = mount();
      await settle(bridge);
      expect(screen.queryByTestId('update-banner')).toBeNull();
      expect(window.localStorage.getItem(STORAGE_KEY)).toBeNull();
      unmount();
    }
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[updater] check failed:', expect.objectContaining({ message: 'update check failed: offline' }));
  });

  it('stays idle outside the desktop shell', async () => {
    mount();
    await act(async () => {});
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });

  it('drops the outcome of a check that ends after the banner is gone', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let fail: (e: Error) => void = () => {};
    const bridge = host({ 'plugin:updater|check': () => new Promise((_, reject) => (fail = reject)) });
    const { unmount } = mount();
    await waitFor(() => expect(calls(bridge, 'plugin:updater|check')).toHaveLength(1));
    unmount();
    await act(async () => fail(new Error('update check failed: offline')));
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('snoozing', () => {
  it('"Remind me later" at 10:00 hides the offer until 10:00 the next day', async () => {
    const user = userEvent.setup();
    const bridge = host();
    const first = mount();
    await settle(bridge);
    await user.click(await screen.findByRole('button', { name: 'Remind me later' }));
    expect(screen.queryByTestId('update-banner')).toBeNull();
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe('2026-03-11T10:00:00.000Z');
    first.unmount();

    vi.setSystemTime(Date.UTC(2026, 2, 11, 9, 59, 0));
    vi.mocked(loadUpdaterAPI).mockClear();
    const early = mount();
    await act(async () => {});
    expect(loadUpdaterAPI).not.toHaveBeenCalled();
    expect(calls(bridge, 'plugin:updater|check')).toHaveLength(1);
    early.unmount();

    vi.setSystemTime(Date.UTC(2026, 2, 11, 10, 1, 0));
    mount();
    await waitFor(() => expect(calls(bridge, 'plugin:updater|check')).toHaveLength(2));
    expect(await screen.findByText(AVAILABLE_EN)).toBeInTheDocument();
  });

  it('keeps checking on each mount when local storage refuses the snooze', async () => {
    const user = userEvent.setup();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const bridge = host();
    const first = mount();
    await settle(bridge);
    await user.click(await screen.findByRole('button', { name: 'Remind me later' }));
    expect(screen.queryByTestId('update-banner')).toBeNull();
    first.unmount();
    mount();
    await waitFor(() => expect(calls(bridge, 'plugin:updater|check')).toHaveLength(2));
  });
});

describe('installing', () => {
  it('downloads with the offered handle, shows each stage and restarts 800 ms after the install', async () => {
    const user = userEvent.setup();
    let finish: () => void = () => {};
    const bridge = host({
      'plugin:updater|download_and_install': () => new Promise<null>((r) => (finish = () => r(null))),
    });
    mount();
    await settle(bridge);
    await user.click(await screen.findByRole('button', { name: 'Update now' }));

    expect(screen.getByRole('status')).toHaveTextContent('Downloading update and running security check…');
    const [, args] = calls(bridge, 'plugin:updater|download_and_install')[0]!;
    expect(JSON.parse(JSON.stringify(args))).toEqual({ rid: 4, onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) });

    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    await act(async () => finish());
    expect(screen.getByRole('status')).toHaveTextContent('Ready. The app will restart in a few seconds.');
    await act(() => vi.advanceTimersByTimeAsync(RESTART_DELAY_MS - 1));
    expect(calls(bridge, 'plugin:process|restart')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls(bridge, 'plugin:process|restart')).toHaveLength(1);
    expect(window.localStorage.getItem(STORAGE_KEY)).toBeNull();
  });

  it('stays in "ready" when the restart fails', async () => {
    const user = userEvent.setup();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let finish: () => void = () => {};
    const bridge = host({
      'plugin:updater|download_and_install': () => new Promise<null>((r) => (finish = () => r(null))),
      'plugin:process|restart': () => Promise.reject(new Error('failed to restart: ENOENT')),
    });
    mount();
    await settle(bridge);
    await user.click(await screen.findByRole('button', { name: 'Update now' }));
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    await act(async () => finish());
    await act(() => vi.advanceTimersByTimeAsync(RESTART_DELAY_MS));
    expect(calls(bridge, 'plugin:process|restart')).toHaveLength(1);
    expect(screen.getByRole('status')).toHaveTextContent('Ready. The app will restart in a few seconds.');
  });

  it('shows the host\'s error text after "Update failed: " and "Dismiss" snoozes for 24 hours', async () => {
    const user = userEvent.setup();
    const hostText = 'signature check failed: the downloaded file does not match its signature';
    const bridge = host({ 'plugin:updater|download_and_install': () => Promise.reject(hostText) });
    mount();
    await settle(bridge);
    await user.click(await screen.findByRole('button', { name: 'Update now' }));

    const status = await screen.findByRole('status');
    await waitFor(() => expect(status).toHaveTextContent(`Update failed: ${hostText}`));
    expect(status.textContent).toBe(`Update failed: ${hostText}Dismiss`);
    expect(calls(bridge, 'plugin:process|restart')).toHaveLength(0);

    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('update-banner')).toBeNull();
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe('2026-03-11T10:00:00.000Z');
  });

  it('speaks Turkish', async () => {
    const user = userEvent.setup();
    const bridge = host({ 'plugin:updater|download_and_install': () => Promise.reject(new Error('imza yok')) });
    mount('tr');
    await settle(bridge);
    const status = await screen.findByRole('status');
    expect(status).toHaveTextContent(
      'Velmora güncellendi. Sürüm 0.2.0 hazır — şimdi güncelleyelim mi? (1-2 dk sürer, açık görevler etkilenmez.)',
    );
    expect(screen.getByText('Velmora güncellendi.').tagName).toBe('STRONG');
    expect(screen.getByRole('button', { name: 'Sonra hatırlat' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Şimdi güncelle' }));
    await waitFor(() => expect(status).toHaveTextContent('Güncelleme alınamadı: imza yok'));
    expect(screen.getByRole('button', { name: 'Kapat' })).toBeInTheDocument();
  });
});
