// The unlock screen inside the real gate: storing the key swaps the screen for the chrome, so
// everything the unlock decides must already be in the stores by then; and a screen the gate
// has left must not act on answers that reach it afterwards.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App, Providers } from '../../App';
import { CATALOGUES } from '../../i18n';
import { localeStore } from '../../i18n/localeStore';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { useRepoStore } from '../../store/repo';

const lookup = vi.hoisted(() => ({ answer: null as string | null }));
const record = vi.hoisted(() => ({
  salt: 'AAAAAAAAAAAAAAAAAAAAAA==',
  params: { algorithm: 'argon2id', m: 65536, t: 3, p: 1, version: 1 },
  recovery_key_sealed: 'c2VhbGVk',
}));
const api = vi.hoisted(() => ({
  login: vi.fn(),
  getAccountMasterKdf: vi.fn(),
}));

vi.mock('../../lib/api/restoreRequests', () => ({ useRestoreRequestsPendingCount: () => ({ count: 0 }) }));
vi.mock('../../lib/api/notifications', () => ({
  listNotifications: async () => ({ data: [], unread_count: 0 }),
  markNotificationRead: async () => undefined,
}));
vi.mock('../../lib/desktopShell', () => ({ openStore: vi.fn(async () => ({ get: async () => undefined })) }));
vi.mock('../../lib/api/auth', () => ({ login: api.login }));
vi.mock('../../lib/api/masterKey', () => ({
  getAccountMasterKdf: api.getAccountMasterKdf,
  getAccountMasterKdfParams: vi.fn(),
  setAccountMasterKdf: vi.fn(),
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
const trSetup = CATALOGUES.tr.desktop.setup;
const session = (token: string) => ({
  access_token: token,
  expires_in: 3600,
  user: { id: 'u-1', email: 'a@b.co' },
  account: { id: 'acc-1' },
});

beforeEach(() => {
  window.localStorage.setItem('velmora:tour:completed', '1');
  void localeStore.getState().setLocale('tr');
  api.getAccountMasterKdf.mockReset();
  api.getAccountMasterKdf.mockResolvedValue(record);
  useAuthStore.getState().setSession(session('tok-1') as never);
  useNavStore.setState({ route: 'dashboard', selectedJobId: null });
});
afterEach(() => {
  useAuthStore.getState().clear();
  useRepoStore.getState().lock();
  window.localStorage.clear();
});

function renderApp() {
  return render(
    <Providers>
      <App />
    </Providers>,
  );
}

async function unlock() {
  const field = await screen.findByLabelText(tr.passwordLabel);
  fireEvent.change(field, { target: { value: 'the right password' } });
  fireEvent.submit((field as HTMLInputElement).form!);
}

describe('unlocking through the gate', () => {
  it('keeps the configuration of this device', async () => {
    lookup.answer = '/d/Velmora/configs/acc-1.config';
    renderApp();
    await unlock();
    await screen.findByRole('navigation');
    expect(useRepoStore.getState()).toMatchObject({
      configFile: '/d/Velmora/configs/acc-1.config',
      repoInitialized: true,
      kopiaRepoPassword: 'kopia-pass',
    });
    expect(useNavStore.getState().route).toBe('dashboard');
  });

  it('sends a device without a repository to the set-up wizard', async () => {
    lookup.answer = null;
    renderApp();
    await unlock();
    await waitFor(() => expect(useNavStore.getState().route).toBe('setup'));
    expect(useRepoStore.getState().masterKey).not.toBeNull();
    expect(useRepoStore.getState().configFile).toBeNull();
  });

  it("ignores the wizard's master-key answer that arrives after the unlock", async () => {
    lookup.answer = '/d/Velmora/configs/acc-1.config';
    renderApp();
    // Sign-out on the unlock screen: the wizard's sign-in stage, route still "dashboard".
    fireEvent.click(await screen.findByRole('button', { name: tr.logout }));
    await screen.findByText(trSetup.loginTitle);

    let answerWizard!: () => void;
    api.getAccountMasterKdf.mockImplementationOnce(() => new Promise((r) => (answerWizard = () => r(record))));
    api.login.mockResolvedValue(session('tok-2'));
    fireEvent.change(screen.getByLabelText(trSetup.emailLabel), { target: { value: 'a@b.co' } });
    fireEvent.change(screen.getByLabelText(trSetup.passwordLabel), { target: { value: 'secret' } });
    fireEvent.click(screen.getByRole('button', { name: trSetup.submit }));

    // Signed in, the gate hands over to the unlock screen while the wizard's check still waits.
    await unlock();
    await screen.findByRole('navigation');
    const masterKey = useRepoStore.getState().masterKey!;
    expect(api.getAccountMasterKdf).toHaveBeenCalledTimes(3);

    await act(async () => answerWizard());
    expect(screen.getByRole('navigation')).toBeInTheDocument();
    expect(useRepoStore.getState().masterKey).toBe(masterKey);
    expect(masterKey.every((b) => b === 1)).toBe(true);
    expect(useNavStore.getState().route).toBe('dashboard');
  });
});
