// The unlock screen inside the real gate: storing the key swaps the screen for the chrome, so
// everything the unlock decides must already be in the stores by then.
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App, Providers } from '../../App';
import { CATALOGUES } from '../../i18n';
import { localeStore } from '../../i18n/localeStore';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { useRepoStore } from '../../store/repo';

const lookup = vi.hoisted(() => ({ answer: null as string | null }));

vi.mock('../../lib/api/restoreRequests', () => ({ useRestoreRequestsPendingCount: () => ({ count: 0 }) }));
vi.mock('../../lib/api/notifications', () => ({
  listNotifications: async () => ({ data: [], unread_count: 0 }),
  markNotificationRead: async () => undefined,
}));
vi.mock('../../lib/desktopShell', () => ({ openStore: vi.fn(async () => ({ get: async () => undefined })) }));
vi.mock('../../lib/api/masterKey', () => ({
  getAccountMasterKdf: vi.fn(async () => ({
    salt: 'AAAAAAAAAAAAAAAAAAAAAA==',
    params: { algorithm: 'argon2id', memory_kib: 65536, iterations: 3, parallelism: 1 },
    recovery_key_sealed: 'c2VhbGVk',
  })),
  getMasterUnsealStatus: vi.fn(async () => ({ locked: false, recentFailureCount: 0, windowMinutes: 15, retryAfterSeconds: null })),
  recordMasterUnsealAttempt: vi.fn(async () => undefined),
}));
vi.mock('../../lib/crypto', () => ({
  deriveDesktopMasterKey: vi.fn(async () => ({ masterKey: new Uint8Array(32).fill(1), params: {}, salt: new Uint8Array(16), isNewSalt: false })),
  unsealRecoveryKeyFromServer: vi.fn(async () => new Uint8Array(32).fill(3)),
  deriveDesktopKopiaRepoPassword: vi.fn(() => 'kopia-pass'),
}));
vi.mock('../../lib/kopiaRepo', async (orig) => ({
  ...(await orig<typeof import('../../lib/kopiaRepo')>()),
  // The host answers after the screen has had a chance to re-render.
  loadRepoConfigForAccount: vi.fn(() => new Promise((r) => setTimeout(() => r(lookup.answer), 5))),
}));
vi.mock('../../lib/env', async (orig) => ({
  ...(await orig<typeof import('../../lib/env')>()),
  isDesktopShell: () => true,
}));

const tr = CATALOGUES.tr.desktop.bootstrap;

beforeEach(() => {
  window.localStorage.setItem('velmora:tour:completed', '1');
  void localeStore.getState().setLocale('tr');
  useAuthStore.setState({
    accessToken: 'tok-1',
    isAuthenticated: true,
    user: { id: 'u-1', email: 'a@b.co' },
    account: { id: 'acc-1' },
  } as never);
  useNavStore.setState({ route: 'dashboard', selectedJobId: null });
});
afterEach(() => {
  useAuthStore.getState().clear();
  useRepoStore.getState().lock();
  window.localStorage.clear();
});

async function unlock() {
  const view = render(
    <Providers>
      <App />
    </Providers>,
  );
  const field = await view.findByLabelText(tr.passwordLabel);
  await act(async () => {
    const input = field as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, 'the right password');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.form!.requestSubmit();
  });
  await act(async () => {
    await new Promise((r) => setTimeout(r, 50));
  });
}

describe('unlocking through the gate', () => {
  it('keeps the configuration of this device', async () => {
    lookup.answer = '/d/Velmora/configs/acc-1.config';
    await unlock();
    expect(useRepoStore.getState()).toMatchObject({
      configFile: '/d/Velmora/configs/acc-1.config',
      repoInitialized: true,
      kopiaRepoPassword: 'kopia-pass',
    });
    expect(useNavStore.getState().route).toBe('dashboard');
  });

  it('sends a device without a repository to the set-up wizard', async () => {
    lookup.answer = null;
    await unlock();
    expect(useRepoStore.getState().masterKey).not.toBeNull();
    expect(useRepoStore.getState().configFile).toBeNull();
    expect(useNavStore.getState().route).toBe('setup');
  });
});
