import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoginResponse } from '@velmora/shared';
import { CATALOGUES } from '../../i18n';
import { DesktopApiError } from '../../lib/api/client';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { useRepoStore } from '../../store/repo';

const api = vi.hoisted(() => ({
  login: vi.fn(),
  getAccountMasterKdf: vi.fn(),
  getAccountMasterKdfParams: vi.fn(),
  setAccountMasterKdf: vi.fn(),
}));
const keys = vi.hoisted(() => ({
  deriveDesktopMasterKey: vi.fn(),
  deriveDesktopKopiaRepoPassword: vi.fn(() => 'kopia-pass'),
  generateDesktopRecoveryKey: vi.fn(),
  sealRecoveryKeyForUpload: vi.fn(async () => 'c2VhbGVk'),
}));
const repo = vi.hoisted(() => ({ initLocalRepo: vi.fn() }));
const env = vi.hoisted(() => ({ desktop: true }));

vi.mock('../../lib/api/auth', () => ({ login: api.login }));
vi.mock('../../lib/api/masterKey', () => ({
  getAccountMasterKdf: api.getAccountMasterKdf,
  getAccountMasterKdfParams: api.getAccountMasterKdfParams,
  setAccountMasterKdf: api.setAccountMasterKdf,
}));
vi.mock('../../lib/crypto', () => keys);
vi.mock('../../lib/kopiaRepo', async () => ({
  ...repo,
  KopiaError: (await import('@velmora/kopia-bridge/types')).KopiaError,
}));
vi.mock('../../lib/env', async (orig) => ({
  ...(await orig<typeof import('../../lib/env')>()),
  isDesktopShell: () => env.desktop,
}));

import { SetupWizard } from './SetupWizard';

const tr = CATALOGUES.tr.desktop.setup;
const session = (accountId = 'acc-1', token = 'tok-1') =>
  ({
    access_token: token,
    expires_in: 3600,
    user: { id: 'u-1', email: 'a@b.co' },
    account: { id: accountId, display_name: 'Ofis' },
  }) as unknown as LoginResponse;
// The service suggests a record that passes its own rules but is far cheaper than the built-in one.
const kdf = { salt: 'AAAAAAAAAAAAAAAAAAAAAA==', params: { algorithm: 'argon2id', m: 8192, t: 1, p: 1, version: 1 } };
const RECOVERY_TEXT = 'AAEB-AGBA-FAYD-QQCI-KBMG-A2DQ-PCAI-REEY-UCUL-BOGA-ZDIN-RYHI-6D4A';

let masterKeyBytes: Uint8Array;
let recoveryRaw: Uint8Array;

function typeInto(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

async function signIn(extra?: () => void) {
  typeInto(tr.emailLabel, 'a@b.co');
  typeInto(tr.passwordLabel, 'secret');
  extra?.();
  fireEvent.click(screen.getByRole('button', { name: tr.submit }));
}

async function createMasterPassword(pw = 'correct horse', confirm = pw) {
  typeInto(tr.masterPasswordLabel, pw);
  typeInto(tr.masterConfirmLabel, confirm);
  fireEvent.click(screen.getByRole('button', { name: tr.continue }));
}

beforeEach(() => {
  vi.clearAllMocks();
  env.desktop = true;
  useAuthStore.getState().clear();
  useRepoStore.setState({ masterKey: null, kopiaRepoPassword: null, configFile: null, repoInitialized: false });
  useNavStore.setState({ route: 'setup', selectedJobId: null });
  masterKeyBytes = new Uint8Array(32).fill(7);
  recoveryRaw = new Uint8Array(32).fill(9);
  api.getAccountMasterKdf.mockResolvedValue(null);
  api.getAccountMasterKdfParams.mockResolvedValue(kdf);
  api.setAccountMasterKdf.mockResolvedValue({ set_at: '2026-12-15T20:00:00Z' });
  keys.deriveDesktopMasterKey.mockImplementation(async ({ onProgress }) => {
    onProgress?.(0.5);
    return { masterKey: masterKeyBytes, params: kdf.params, salt: new Uint8Array(16), isNewSalt: false };
  });
  keys.generateDesktopRecoveryKey.mockImplementation(() => ({
    formatted: RECOVERY_TEXT,
    flat: RECOVERY_TEXT.replaceAll('-', ''),
    raw: recoveryRaw,
  }));
});

afterEach(() => vi.useRealTimers());

describe('sign-in stage', () => {
  it('asks for the two-factor code, then sends it; an empty code field sends none', async () => {
    api.login.mockRejectedValueOnce(new DesktopApiError(401, 'AUTH_2FA_REQUIRED', 'need code'));
    api.login.mockResolvedValueOnce(session());
    render(<SetupWizard />);
    expect(screen.queryByLabelText(tr.twoFaLabel)).toBeNull();
    await signIn();
    await screen.findByText(tr.errorTwoFa);
    expect(api.login.mock.calls[0]![0]).not.toHaveProperty('totp_code');
    typeInto(tr.twoFaLabel, '123456');
    fireEvent.click(screen.getByRole('button', { name: tr.submit }));
    await screen.findByText(tr.masterTitle);
    expect(api.login.mock.calls[1]![0]).toMatchObject({ totp_code: '123456' });
  });

  it.each([
    ['a service error shows its own text', new DesktopApiError(401, 'AUTH_INVALID', 'E-posta veya parola hatalı'), 'E-posta veya parola hatalı'],
    ['no connection shows the generic text', new TypeError('Failed to fetch'), tr.errorGeneric],
    [
      'an answer of the wrong shape shows the generic text, not the check',
      new DesktopApiError(200, 'API_RESPONSE_INVALID', 'access_token: Invalid input: expected string, received undefined'),
      tr.errorGeneric,
    ],
  ])('%s', async (_name, failure, shown) => {
    api.login.mockRejectedValue(failure);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<SetupWizard />);
    await signIn();
    expect(await screen.findByRole('alert')).toHaveTextContent(new RegExp(`^${shown}$`));
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    if (failure instanceof DesktopApiError && failure.code === 'API_RESPONSE_INVALID') {
      expect(log).toHaveBeenCalledWith(expect.any(String), failure.message);
    }
  });

  it.each([
    ['a malformed e-mail', () => typeInto(tr.emailLabel, 'a@'), 'email'],
    ['an empty password', () => typeInto(tr.passwordLabel, ''), 'password'],
  ])('refuses %s, sending nothing and saying why', async (_name, spoil, field) => {
    render(<SetupWizard />);
    await signIn(spoil);
    const input = document.querySelector<HTMLInputElement>(`input[name="${field}"]`)!;
    expect(input.validationMessage).not.toBe('');
    expect(screen.getByRole('alert')).toHaveTextContent(input.validationMessage);
    expect(api.login).not.toHaveBeenCalled();
  });

  it('refuses a two-factor code that is not six digits with the code prompt', async () => {
    api.login.mockRejectedValueOnce(new DesktopApiError(401, 'AUTH_2FA_REQUIRED', 'need code'));
    render(<SetupWizard />);
    await signIn();
    await screen.findByLabelText(tr.twoFaLabel);
    // Clear the line first, so a stale text cannot pass for the new one.
    typeInto(tr.emailLabel, 'not-an-address');
    fireEvent.click(screen.getByRole('button', { name: tr.submit }));
    expect(screen.getByRole('alert')).not.toHaveTextContent(tr.errorTwoFa);
    typeInto(tr.emailLabel, 'a@b.co');
    typeInto(tr.twoFaLabel, '12a456');
    fireEvent.click(screen.getByRole('button', { name: tr.submit }));
    expect(screen.getByRole('alert')).toHaveTextContent(tr.errorTwoFa);
    expect(api.login).toHaveBeenCalledTimes(1);
  });

  it('keeps the session when the master-key check fails with 500, and a new submit signs in again', async () => {
    api.login.mockResolvedValue(session());
    api.getAccountMasterKdf.mockRejectedValueOnce(new DesktopApiError(500, 'INTERNAL', 'boom'));
    render(<SetupWizard />);
    await signIn();
    expect(await screen.findByRole('alert')).toHaveTextContent(tr.errorGeneric);
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: tr.submit }));
    await screen.findByText(tr.masterTitle);
    expect(api.login).toHaveBeenCalledTimes(2);
  });

  it('clears the session when the master-key check answers 401', async () => {
    api.login.mockResolvedValue(session());
    api.getAccountMasterKdf.mockRejectedValue(new DesktopApiError(401, 'AUTH_UNAUTHORIZED', 'no'));
    render(<SetupWizard />);
    await signIn();
    expect(await screen.findByRole('alert')).toHaveTextContent(tr.errorGeneric);
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });

  it('hands an account with a master key to the unlock screen, dropping keys held from before', async () => {
    const stale = new Uint8Array(32).fill(5);
    useRepoStore.getState().setMasterKey(stale, 'old');
    api.login.mockResolvedValue(session());
    api.getAccountMasterKdf.mockResolvedValue({ ...kdf, recovery_key_sealed: 'x' });
    render(<SetupWizard />);
    await signIn();
    await waitFor(() => expect(useNavStore.getState().route).toBe('dashboard'));
    expect(useRepoStore.getState().masterKey).toBeNull();
    expect(stale.every((b) => b === 0)).toBe(true);
    expect(keys.deriveDesktopMasterKey).not.toHaveBeenCalled();
  });
});

describe('master-password stage', () => {
  beforeEach(() => useAuthStore.getState().setSession(session()));

  it.each([
    ['11 characters are too short', 'a'.repeat(11), 'a'.repeat(11), tr.masterTooShort],
    ['a confirmation off by one character', 'abcdefghijkl', 'abcdefghijkm', tr.masterMismatch],
  ])('%s: message and no request', async (_name, pw, confirm, message) => {
    render(<SetupWizard />);
    await createMasterPassword(pw, confirm);
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(api.getAccountMasterKdfParams).not.toHaveBeenCalled();
  });

  it("accepts any 12 characters, derives with the service's salt but never its parameters, and shows the key", async () => {
    render(<SetupWizard />);
    await createMasterPassword('            ');
    await screen.findByText(tr.recoveryTitle);
    expect(keys.deriveDesktopMasterKey).toHaveBeenCalledOnce();
    const [input] = keys.deriveDesktopMasterKey.mock.calls[0]!;
    expect(input).toMatchObject({ password: '            ', salt: new Uint8Array(16) });
    expect(input).not.toHaveProperty('params');
    expect(useRepoStore.getState().masterKey).toBe(masterKeyBytes);
    expect(useRepoStore.getState().kopiaRepoPassword).toBe('kopia-pass');
    expect(screen.getByTestId('recovery-key')).toHaveTextContent(RECOVERY_TEXT);
  });

  it('shows the progress bar at the reported percentage', async () => {
    let release!: () => void;
    keys.deriveDesktopMasterKey.mockImplementation(async ({ onProgress }) => {
      onProgress?.(0.764);
      await new Promise<void>((r) => (release = r));
      return { masterKey: masterKeyBytes, params: kdf.params, salt: new Uint8Array(16), isNewSalt: false };
    });
    render(<SetupWizard />);
    await createMasterPassword();
    await screen.findByText('Anahtar türetiliyor… 76%');
    const bar = screen.getByTestId('derive-bar');
    expect(bar.style.width).toBe('76%');
    // An animated width trails the text while the derivation holds the main thread.
    expect(bar.className).not.toMatch(/transition/);
    await act(async () => release());
    await screen.findByText(tr.recoveryTitle);
  });

  it('refuses to show a generated key that is not in its display form', async () => {
    keys.generateDesktopRecoveryKey.mockReturnValue({ formatted: 'ABCD-EFGH', flat: 'ABCDEFGH', raw: recoveryRaw });
    render(<SetupWizard />);
    await createMasterPassword();
    expect(await screen.findByRole('alert')).toHaveTextContent(tr.deriveError);
    expect(screen.queryByTestId('recovery-key')).toBeNull();
    expect(useRepoStore.getState().masterKey).toBeNull();
    expect([masterKeyBytes, recoveryRaw].every((k) => k.every((b) => b === 0))).toBe(true);
  });

  it('shows the derivation failure message in the form', async () => {
    keys.deriveDesktopMasterKey.mockRejectedValue(new Error('Salt 16 bayt olmalı'));
    render(<SetupWizard />);
    await createMasterPassword();
    expect(await screen.findByRole('alert')).toHaveTextContent('Salt 16 bayt olmalı');
  });
});

describe('recovery view', () => {
  beforeEach(async () => {
    useAuthStore.getState().setSession(session());
    render(<SetupWizard />);
    await createMasterPassword();
    await screen.findByText(tr.recoveryTitle);
  });

  const upload = () => fireEvent.click(screen.getByRole('button', { name: tr.continue }));

  it('keeps the button disabled until the acknowledgement is ticked; after upload the raw key is zeroed', async () => {
    expect(screen.getByRole('button', { name: tr.continue })).toBeDisabled();
    fireEvent.click(screen.getByRole('checkbox'));
    upload();
    await screen.findByText(tr.repoInitTitle);
    expect(api.setAccountMasterKdf).toHaveBeenCalledWith('tok-1', { recovery_key_sealed: 'c2VhbGVk' });
    expect(recoveryRaw.every((b) => b === 0)).toBe(true);
  });

  it('MASTER_KDF_ALREADY_SET: no message, keys zeroed, unlock screen next', async () => {
    api.setAccountMasterKdf.mockRejectedValue(new DesktopApiError(409, 'MASTER_KDF_ALREADY_SET', 'set'));
    fireEvent.click(screen.getByRole('checkbox'));
    upload();
    await waitFor(() => expect(useNavStore.getState().route).toBe('dashboard'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(useRepoStore.getState().masterKey).toBeNull();
    expect(masterKeyBytes.every((b) => b === 0)).toBe(true);
    expect(recoveryRaw.every((b) => b === 0)).toBe(true);
  });

  async function expireDuringUpload() {
    api.setAccountMasterKdf.mockRejectedValueOnce(new DesktopApiError(401, 'AUTH_UNAUTHORIZED', 'expired'));
    fireEvent.click(screen.getByRole('checkbox'));
    upload();
    expect(await screen.findByRole('alert')).toHaveTextContent(tr.uploadUnauthorized);
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  }

  it('401, then the same account: back to the same recovery key, which is the one uploaded', async () => {
    await expireDuringUpload();
    expect(useRepoStore.getState().masterKey).toBe(masterKeyBytes);
    expect(masterKeyBytes.every((b) => b === 7)).toBe(true);

    api.login.mockResolvedValue(session('acc-1', 'tok-2'));
    await signIn();
    await screen.findByText(tr.recoveryTitle);
    expect(screen.getByTestId('recovery-key')).toHaveTextContent(RECOVERY_TEXT);
    expect(screen.getByRole('checkbox')).toBeChecked();
    upload();
    await screen.findByText(tr.repoInitTitle);
    expect(keys.sealRecoveryKeyForUpload).toHaveBeenLastCalledWith({ masterKey: masterKeyBytes, recoveryKeyBytes: recoveryRaw });
    expect(api.setAccountMasterKdf).toHaveBeenLastCalledWith('tok-2', { recovery_key_sealed: 'c2VhbGVk' });
    expect(keys.deriveDesktopMasterKey).toHaveBeenCalledOnce();
  });

  it('401, then another account: the first account\'s keys are zeroed and a new master password is asked', async () => {
    await expireDuringUpload();
    api.login.mockResolvedValue(session('acc-2', 'tok-2'));
    await signIn();
    await screen.findByText(tr.masterTitle);
    expect(useRepoStore.getState().masterKey).toBeNull();
    expect(masterKeyBytes.every((b) => b === 0)).toBe(true);
    expect(recoveryRaw.every((b) => b === 0)).toBe(true);
    expect(screen.queryByTestId('recovery-key')).toBeNull();
  });

  it('another service error shows its text; any other failure the generic text', async () => {
    fireEvent.click(screen.getByRole('checkbox'));
    api.setAccountMasterKdf.mockRejectedValueOnce(new DesktopApiError(500, 'INTERNAL', 'Sunucu hatası'));
    upload();
    expect(await screen.findByRole('alert')).toHaveTextContent('Sunucu hatası');
    api.setAccountMasterKdf.mockRejectedValueOnce(new TypeError('offline'));
    upload();
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(tr.uploadGeneric));
  });
});

describe('repository stage', () => {
  beforeEach(() => {
    useAuthStore.getState().setSession(session());
    useRepoStore.getState().setMasterKey(masterKeyBytes, 'kopia-pass');
  });

  it('creates the repository, remembers its configuration and goes to the dashboard', async () => {
    repo.initLocalRepo.mockResolvedValue({ configFile: '/d/Velmora/configs/acc-1.config', repoPath: '/d/Velmora/repo/acc-1' });
    render(<SetupWizard />);
    fireEvent.click(screen.getByRole('button', { name: tr.repoInitGo }));
    await waitFor(() => expect(useNavStore.getState().route).toBe('dashboard'));
    expect(repo.initLocalRepo).toHaveBeenCalledWith({ accountId: 'acc-1', password: 'kopia-pass' });
    expect(useRepoStore.getState()).toMatchObject({ configFile: '/d/Velmora/configs/acc-1.config', repoInitialized: true });
  });

  it('a failure keeps the stage, shows the text and leaves the stores untouched', async () => {
    const { KopiaError } = await import('../../lib/kopiaRepo');
    repo.initLocalRepo.mockRejectedValue(new KopiaError('KOPIA_REPO_INIT_FAILED', 'Repository oluşturulamadı: x'));
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<SetupWizard />);
    fireEvent.click(screen.getByRole('button', { name: tr.repoInitGo }));
    expect(await screen.findByRole('alert')).toHaveTextContent(tr.repoInitFailed);
    expect(log).toHaveBeenCalledWith('[SetupWizard] Kopia init hatası:', expect.objectContaining({ code: 'KOPIA_REPO_INIT_FAILED' }));
    expect(useRepoStore.getState().configFile).toBeNull();
    expect(screen.getByRole('button', { name: tr.repoInitGo })).toBeEnabled();
  });

  it('outside the desktop shell skips the creation', async () => {
    env.desktop = false;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(<SetupWizard />);
    fireEvent.click(screen.getByRole('button', { name: tr.repoInitGo }));
    await waitFor(() => expect(useNavStore.getState().route).toBe('dashboard'));
    expect(repo.initLocalRepo).not.toHaveBeenCalled();
  });
});
