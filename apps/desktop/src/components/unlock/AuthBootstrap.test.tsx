import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CATALOGUES } from '../../i18n';
import { DesktopApiError } from '../../lib/api/client';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { useRepoStore } from '../../store/repo';

const api = vi.hoisted(() => ({
  getAccountMasterKdf: vi.fn(),
  getMasterUnsealStatus: vi.fn(),
  recordMasterUnsealAttempt: vi.fn(),
}));
const keys = vi.hoisted(() => ({
  deriveDesktopMasterKey: vi.fn(),
  unsealRecoveryKeyFromServer: vi.fn(),
  deriveDesktopKopiaRepoPassword: vi.fn(() => 'kopia-pass'),
}));
const repo = vi.hoisted(() => ({ loadRepoConfigForAccount: vi.fn() }));
const env = vi.hoisted(() => ({ desktop: true }));

vi.mock('../../lib/api/masterKey', () => api);
vi.mock('../../lib/crypto', () => keys);
vi.mock('../../lib/kopiaRepo', () => repo);
vi.mock('../../lib/env', async (orig) => ({
  ...(await orig<typeof import('../../lib/env')>()),
  isDesktopShell: () => env.desktop,
}));

import { AuthBootstrap, LOCKOUT_MS } from './AuthBootstrap';

const tr = CATALOGUES.tr.desktop.bootstrap;
const RIGHT = 'the right password';
const record = {
  salt: 'AAAAAAAAAAAAAAAAAAAAAA==',
  // Valid for the record's rules, and far cheaper than the built-in parameters.
  params: { algorithm: 'argon2id', m: 8192, t: 1, p: 1, version: 1 },
  recovery_key_sealed: 'c2VhbGVk',
};
const status = (over: Partial<Record<string, unknown>> = {}) => ({
  locked: false,
  recentFailureCount: 0,
  windowMinutes: 15,
  retryAfterSeconds: null,
  ...over,
});

let derivedKeys: Uint8Array[];
let recovery: Uint8Array;
const onUnlocked = vi.fn();

async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

async function open() {
  render(<AuthBootstrap onUnlocked={onUnlocked} />);
  await flush();
}

async function submit(pw: string) {
  fireEvent.change(screen.getByLabelText(tr.passwordLabel), { target: { value: pw } });
  fireEvent.submit(screen.getByLabelText(tr.passwordLabel).closest('form')!);
  await flush();
}

beforeEach(() => {
  vi.clearAllMocks();
  vi.useFakeTimers();
  env.desktop = true;
  useAuthStore.getState().setSession({
    access_token: 'tok-1',
    expires_in: 3600,
    user: { id: 'u-1', email: 'a@b.co' },
    account: { id: 'acc-1', name: 'Ofis' },
  } as never);
  useRepoStore.setState({ masterKey: null, kopiaRepoPassword: null, configFile: null, repoInitialized: false });
  useNavStore.setState({ route: 'dashboard', selectedJobId: null });
  derivedKeys = [];
  recovery = new Uint8Array(32).fill(3);
  api.getAccountMasterKdf.mockResolvedValue(record);
  api.getMasterUnsealStatus.mockResolvedValue(status());
  api.recordMasterUnsealAttempt.mockResolvedValue(undefined);
  keys.deriveDesktopMasterKey.mockImplementation(async ({ password }: { password: string }) => {
    const masterKey = new Uint8Array(32).fill(password === RIGHT ? 1 : 2);
    derivedKeys.push(masterKey);
    return { masterKey, params: record.params, salt: new Uint8Array(16), isNewSalt: false };
  });
  keys.unsealRecoveryKeyFromServer.mockImplementation(async ({ masterKey }: { masterKey: Uint8Array }) => {
    if (masterKey[0] !== 1) throw new Error('tag');
    return recovery;
  });
  repo.loadRepoConfigForAccount.mockResolvedValue('/d/Velmora/configs/acc-1.config');
});

afterEach(() => vi.useRealTimers());

describe('opening', () => {
  it('a 401 to the record clears the session and leads to the wizard; a 500 leaves only sign-out', async () => {
    api.getAccountMasterKdf.mockRejectedValueOnce(new DesktopApiError(401, 'AUTH_UNAUTHORIZED', 'x'));
    const first = render(<AuthBootstrap onUnlocked={onUnlocked} />);
    await flush();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(useNavStore.getState().route).toBe('setup');
    first.unmount();

    useAuthStore.setState({ accessToken: 'tok-1', isAuthenticated: true });
    api.getAccountMasterKdf.mockRejectedValueOnce(new DesktopApiError(500, 'INTERNAL', 'x'));
    await open();
    expect(screen.getByRole('alert')).toHaveTextContent(tr.errorServer);
    expect(screen.queryByLabelText(tr.passwordLabel)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: tr.logout }));
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });

  it('an account without a master key goes to the wizard with the session kept', async () => {
    api.getAccountMasterKdf.mockResolvedValue(null);
    await open();
    expect(useNavStore.getState().route).toBe('setup');
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
  });

  it.each([
    ['locked with 45 s: lockout with the countdown', status({ locked: true, retryAfterSeconds: 45 }), true],
    ['locked without a retry time: prompt', status({ locked: true, retryAfterSeconds: null }), false],
    ['status call failing: prompt', new DesktopApiError(500, 'INTERNAL', 'x'), false],
  ])('%s', async (_name, answer, locked) => {
    if (answer instanceof Error) api.getMasterUnsealStatus.mockRejectedValue(answer);
    else api.getMasterUnsealStatus.mockResolvedValue(answer);
    await open();
    expect(screen.getByLabelText(tr.passwordLabel)).toHaveProperty('disabled', locked);
    if (locked) expect(screen.getByRole('status')).toHaveTextContent('Tekrar deneme için kalan süre: 45 sn');
    else expect(screen.queryByRole('status')).toBeNull();
  });

  it('warns about recent failures, with the numbers the service gave', async () => {
    api.getMasterUnsealStatus.mockResolvedValue(status({ recentFailureCount: 2, windowMinutes: 15 }));
    await open();
    expect(screen.getByText(/Son 15 dakikada 2 başarısız deneme/)).toBeInTheDocument();
  });
});

describe('wrong passwords', () => {
  it('three lock for 60 s; afterwards a fourth locks again at once', async () => {
    await open();
    for (let i = 0; i < 2; i++) {
      await submit('wrong');
      expect(screen.getByRole('alert')).toHaveTextContent(tr.errorWrongPassword);
    }
    await submit('wrong');
    expect(screen.getByRole('alert')).toHaveTextContent(tr.errorLockout);
    expect(screen.getByLabelText(tr.passwordLabel)).toBeDisabled();
    expect(api.recordMasterUnsealAttempt).toHaveBeenCalledTimes(3);
    expect(api.recordMasterUnsealAttempt).toHaveBeenCalledWith('tok-1', false);
    expect(derivedKeys.every((k) => k.every((b) => b === 0))).toBe(true);

    await act(async () => vi.advanceTimersByTime(LOCKOUT_MS));
    expect(screen.getByLabelText(tr.passwordLabel)).toBeEnabled();
    expect(screen.queryByRole('alert')).toBeNull();
    await submit('wrong');
    expect(screen.getByRole('alert')).toHaveTextContent(tr.errorLockout);
  });

  it.each([
    ['120 s counts down from 120 and returns to an empty prompt', { retry_after_seconds: 120 }, 120],
    ['no retry time locks for 300 s', undefined, 300],
  ])('a 423 to the report: %s', async (_name, details, seconds) => {
    api.recordMasterUnsealAttempt.mockRejectedValue(new DesktopApiError(423, 'MASTER_UNSEAL_LOCKED', 'locked', details));
    await open();
    await submit('wrong');
    expect(screen.getByRole('alert')).toHaveTextContent(tr.errorServerLocked);
    expect(screen.getByRole('status')).toHaveTextContent(`${seconds} sn`);
    expect((screen.getByLabelText(tr.passwordLabel) as HTMLInputElement).value).toBe('');
    await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.getByRole('status')).toHaveTextContent(`${seconds - 1} sn`);
    for (let i = 1; i < seconds; i++) await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByLabelText(tr.passwordLabel)).toBeEnabled();
  });

  it('a 423 with a retry time of 0 counts as a plain wrong password, never showing 0 s', async () => {
    api.recordMasterUnsealAttempt.mockRejectedValue(
      new DesktopApiError(423, 'MASTER_UNSEAL_LOCKED', 'locked', { retry_after_seconds: 0 }),
    );
    await open();
    await submit('wrong');
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent(tr.errorWrongPassword);
    expect(screen.getByLabelText(tr.passwordLabel)).toBeEnabled();
  });
});

describe('right password', () => {
  it("unlocks with the stored configuration, zeroing the recovery key; the service's parameters are not applied", async () => {
    await open();
    await submit(RIGHT);
    expect(onUnlocked).toHaveBeenCalledOnce();
    const [input] = keys.deriveDesktopMasterKey.mock.calls[0]!;
    expect(input).toMatchObject({ password: RIGHT, salt: new Uint8Array(16) });
    expect(input).not.toHaveProperty('params');
    expect(api.recordMasterUnsealAttempt).toHaveBeenCalledWith('tok-1', true);
    expect(useRepoStore.getState()).toMatchObject({
      kopiaRepoPassword: 'kopia-pass',
      configFile: '/d/Velmora/configs/acc-1.config',
      repoInitialized: true,
    });
    expect(recovery.every((b) => b === 0)).toBe(true);
  });

  it('without a configuration on this device goes to the wizard, keys held', async () => {
    repo.loadRepoConfigForAccount.mockResolvedValue(null);
    await open();
    await submit(RIGHT);
    expect(onUnlocked).not.toHaveBeenCalled();
    expect(useNavStore.getState().route).toBe('setup');
    expect(useRepoStore.getState().masterKey).not.toBeNull();
  });

  it('outside the desktop shell unlocks without the lookup', async () => {
    env.desktop = false;
    await open();
    await submit(RIGHT);
    expect(onUnlocked).toHaveBeenCalledOnce();
    expect(repo.loadRepoConfigForAccount).not.toHaveBeenCalled();
  });

  it('sign-out during the derivation cancels: the key is zeroed and nothing is stored', async () => {
    let release!: () => void;
    keys.deriveDesktopMasterKey.mockImplementation(async () => {
      await new Promise<void>((r) => (release = r));
      const masterKey = new Uint8Array(32).fill(1);
      derivedKeys.push(masterKey);
      return { masterKey, params: record.params, salt: new Uint8Array(16), isNewSalt: false };
    });
    await open();
    await submit(RIGHT);
    act(() => useAuthStore.getState().clear());
    release();
    await flush();
    expect(useRepoStore.getState().masterKey).toBeNull();
    expect(derivedKeys[0]!.every((b) => b === 0)).toBe(true);
    expect(onUnlocked).not.toHaveBeenCalled();
  });

  it('an empty field does nothing', async () => {
    await open();
    await submit('');
    expect(keys.deriveDesktopMasterKey).not.toHaveBeenCalled();
  });
});
