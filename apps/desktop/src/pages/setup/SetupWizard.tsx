import { useEffect, useRef, useState, type FormEvent, type SyntheticEvent } from 'react';
import { base64ToBytes } from '@velmora/crypto/bytes';
import { recoveryKeyFormattedSchema } from '@velmora/shared';
import { login } from '../../lib/api/auth';
import { DesktopApiError } from '../../lib/api/client';
import { getAccountMasterKdf, getAccountMasterKdfParams, setAccountMasterKdf } from '../../lib/api/masterKey';
import {
  deriveDesktopKopiaRepoPassword,
  deriveDesktopMasterKey,
  generateDesktopRecoveryKey,
  sealRecoveryKeyForUpload,
} from '../../lib/crypto';
import { isDesktopShell } from '../../lib/env';
import { useT } from '../../i18n';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { useRepoStore } from '../../store/repo';
import { DeriveProgress, toPercent } from '../../components/keys/DeriveProgress';
import { buttonClass, ErrorLine, inputClass, KeyCard } from '../../components/keys/KeyCard';
import { PasswordField } from '../../components/keys/PasswordField';
import { useLiveAnswer } from '../../components/keys/useLiveAnswer';

export type SetupStage = 'login' | 'masterKey' | 'repoInit' | 'done';

export const MIN_MASTER_PASSWORD_LENGTH = 12;

/** An error line holds either a catalogue key or a text to show as it came. */
type ErrorText = { key: string } | { text: string } | null;

function initialStage(): SetupStage {
  const { isAuthenticated } = useAuthStore.getState();
  const { masterKey, kopiaRepoPassword } = useRepoStore.getState();
  if (isAuthenticated && masterKey && kopiaRepoPassword) return 'repoInit';
  if (isAuthenticated) return 'masterKey';
  return 'login';
}

function messageOf(error: unknown): string | null {
  return error instanceof Error && error.message ? error.message : null;
}

/** First-use screen: sign-in, master password, recovery key, local repository. */
export function SetupWizard() {
  const t = useT();
  const navigate = useNavStore((s) => s.navigate);
  const isLive = useLiveAnswer();

  const [stage, setStage] = useState<SetupStage>(initialStage);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [totpCode, setTotpCode] = useState('');
  const [showTotp, setShowTotp] = useState(false);
  const [loginError, setLoginError] = useState<ErrorText>(null);
  const [loginPending, setLoginPending] = useState(false);
  const [showLoginPassword, setShowLoginPassword] = useState(false);

  const [masterPassword, setMasterPassword] = useState('');
  const [masterConfirm, setMasterConfirm] = useState('');
  const [showMasterPassword, setShowMasterPassword] = useState(false);
  const [masterError, setMasterError] = useState<ErrorText>(null);
  const [deriving, setDeriving] = useState(false);
  const [derivePercent, setDerivePercent] = useState(0);

  const [recoveryKey, setRecoveryKey] = useState<string | null>(null);
  const recoveryKeyRaw = useRef<Uint8Array | null>(null);
  const [savedConfirmation, setSavedConfirmation] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [uploadError, setUploadError] = useState<ErrorText>(null);

  const [repoInitPending, setRepoInitPending] = useState(false);
  const [repoInitError, setRepoInitError] = useState<ErrorText>(null);

  // The account the held keys belong to. Keys derived for one account are never sealed,
  // uploaded or used for another; they go when another account signs in. The same account
  // signing in again after its session expired keeps them, so the recovery key the user may
  // already have written down is the one that gets uploaded.
  const keysAccount = useRef<string | null>(
    useRepoStore.getState().masterKey ? (useAuthStore.getState().account?.id ?? null) : null,
  );

  const dropRecoveryKey = () => {
    recoveryKeyRaw.current?.fill(0);
    recoveryKeyRaw.current = null;
    setRecoveryKey(null);
    setSavedConfirmation(false);
  };

  const dropKeys = () => {
    dropRecoveryKey();
    useRepoStore.getState().lock();
    keysAccount.current = null;
  };

  // Leaving the wizard discards the raw recovery key with the rest of its state.
  useEffect(
    () => () => {
      recoveryKeyRaw.current?.fill(0);
    },
    [],
  );

  const show = (e: ErrorText) => (e === null ? null : 'key' in e ? t(e.key) : e.text);

  /**
   * The web view refuses a field that breaks its own rules (required, e-mail form, the code's
   * pattern) without showing why, so the reason goes to the form's error line.
   */
  function onLoginInvalid(event: SyntheticEvent<HTMLInputElement>) {
    event.preventDefault();
    const form = event.currentTarget.form;
    const first = form
      ? [...form.elements].find((el): el is HTMLInputElement => el instanceof HTMLInputElement && !el.validity.valid)
      : event.currentTarget;
    if (!first) return;
    if (first.name === 'totp') setLoginError({ key: 'desktop.setup.errorTwoFa' });
    else setLoginError({ text: first.validationMessage });
  }

  async function onLogin(event: FormEvent) {
    event.preventDefault();
    setLoginError(null);
    setLoginPending(true);
    try {
      let answer;
      try {
        answer = await login({
          email,
          password,
          ...(totpCode ? { totp_code: totpCode } : {}),
        });
      } catch (error) {
        if (error instanceof DesktopApiError && error.code === 'AUTH_2FA_REQUIRED') {
          setShowTotp(true);
          setLoginError({ key: 'desktop.setup.errorTwoFa' });
        } else if (error instanceof DesktopApiError && error.code === 'API_RESPONSE_INVALID') {
          // The check's text names fields of the answer: useful for us, noise for the user.
          console.error('[SetupWizard] Giriş yanıtı beklenen biçimde değil:', error.message);
          setLoginError({ key: 'desktop.setup.errorGeneric' });
        } else if (error instanceof DesktopApiError) {
          setLoginError({ text: error.message });
        } else {
          setLoginError({ key: 'desktop.setup.errorGeneric' });
        }
        return;
      }
      if (keysAccount.current !== null && keysAccount.current !== answer.account.id) dropKeys();
      useAuthStore.getState().setSession(answer);
      const token = answer.access_token;
      try {
        const record = await getAccountMasterKdf(token);
        // After the gate has handed this sign-in to the unlock screen, or after a sign-out,
        // the answer belongs to nobody: acting on it could lock a session unlocked meanwhile.
        if (!isLive(token)) return;
        if (record === null) {
          setStage('masterKey');
        } else {
          // The account already has a master key: the unlock screen asks for it. Keys held
          // from an earlier session must not reach the chrome.
          dropKeys();
          navigate('dashboard');
        }
      } catch (error) {
        if (!isLive(token)) return;
        if (error instanceof DesktopApiError && error.status === 401) useAuthStore.getState().clear();
        setLoginError({ key: 'desktop.setup.errorGeneric' });
      }
    } finally {
      setLoginPending(false);
    }
  }

  async function onMasterSubmit(event: FormEvent) {
    event.preventDefault();
    setMasterError(null);
    if (masterPassword.length < MIN_MASTER_PASSWORD_LENGTH) {
      setMasterError({ key: 'desktop.setup.masterTooShort' });
      return;
    }
    if (masterPassword !== masterConfirm) {
      setMasterError({ key: 'desktop.setup.masterMismatch' });
      return;
    }
    setDeriving(true);
    setDerivePercent(0);
    const { accessToken: token, account } = useAuthStore.getState();
    if (!token || !account) {
      setMasterError({ key: 'desktop.setup.uploadInternalError' });
      setDeriving(false);
      return;
    }
    let masterKey: Uint8Array | null = null;
    try {
      // The service's parameter record is checked when it is read and then left aside: the
      // key is always derived with the built-in parameters.
      const { salt } = await getAccountMasterKdfParams(token);
      if (!isLive(token)) return;
      const derived = await deriveDesktopMasterKey({
        password: masterPassword,
        salt: base64ToBytes(salt),
        onProgress: (fraction) => setDerivePercent(toPercent(fraction)),
      });
      masterKey = derived.masterKey;
      if (!isLive(token)) {
        masterKey.fill(0);
        return;
      }
      const generated = generateDesktopRecoveryKey();
      // A key shown in any other form would be written down wrong: better no key at all.
      if (!recoveryKeyFormattedSchema.safeParse(generated.formatted).success) {
        generated.raw.fill(0);
        masterKey.fill(0);
        setMasterError({ key: 'desktop.setup.deriveError' });
        return;
      }
      const kopiaPassword = await deriveDesktopKopiaRepoPassword(masterKey);
      if (!isLive(token)) {
        generated.raw.fill(0);
        masterKey.fill(0);
        return;
      }
      useRepoStore.getState().setMasterKey(masterKey, kopiaPassword);
      keysAccount.current = account.id;
      recoveryKeyRaw.current?.fill(0);
      recoveryKeyRaw.current = generated.raw;
      setRecoveryKey(generated.formatted);
      setSavedConfirmation(false);
    } catch (error) {
      if (masterKey && useRepoStore.getState().masterKey !== masterKey) masterKey.fill(0);
      if (!isLive(token)) return;
      const message = messageOf(error);
      setMasterError(message ? { text: message } : { key: 'desktop.setup.deriveError' });
    } finally {
      setDeriving(false);
    }
  }

  async function onUpload() {
    setUploadError(null);
    const token = useAuthStore.getState().accessToken;
    const masterKey = useRepoStore.getState().masterKey;
    const raw = recoveryKeyRaw.current;
    if (!token || !masterKey || !raw) {
      setUploadError({ key: 'desktop.setup.uploadInternalError' });
      return;
    }
    setUploading(true);
    try {
      const sealed = await sealRecoveryKeyForUpload({ masterKey, recoveryKeyBytes: raw });
      await setAccountMasterKdf(token, { recovery_key_sealed: sealed });
      // The service holds it now; the raw key has no further use on this device.
      dropRecoveryKey();
      if (!isLive(token)) return;
      setStage('repoInit');
    } catch (error) {
      if (!isLive(token)) return;
      if (error instanceof DesktopApiError && error.code === 'MASTER_KDF_ALREADY_SET') {
        dropKeys();
        navigate('dashboard');
      } else if (error instanceof DesktopApiError && error.status === 401) {
        // Only the session goes: the keys and the recovery view wait for the same account.
        useAuthStore.getState().clear();
        setStage('login');
        setLoginError({ key: 'desktop.setup.uploadUnauthorized' });
      } else if (error instanceof DesktopApiError) {
        setUploadError({ text: error.message });
      } else {
        setUploadError({ key: 'desktop.setup.uploadGeneric' });
      }
    } finally {
      setUploading(false);
    }
  }

  async function onRepoInit() {
    setRepoInitError(null);
    if (!isDesktopShell()) {
      console.warn('[SetupWizard] Masaüstü uygulaması dışında: yerel Kopia deposu oluşturulmadı.');
      setStage('done');
      navigate('dashboard');
      return;
    }
    const { account, accessToken: token } = useAuthStore.getState();
    const kopiaPassword = useRepoStore.getState().kopiaRepoPassword;
    if (!account?.id || !kopiaPassword) {
      setRepoInitError({ key: 'desktop.setup.repoInitInternalError' });
      return;
    }
    setRepoInitPending(true);
    // Kopia's side of the program loads with this step, not with the sign-in screen.
    let kopia: typeof import('../../lib/kopiaRepo') | undefined;
    try {
      kopia = await import('../../lib/kopiaRepo');
      const { configFile } = await kopia.initLocalRepo({ accountId: account.id, password: kopiaPassword });
      if (!isLive(token)) return;
      const repo = useRepoStore.getState();
      repo.setConfigFile(configFile);
      repo.setRepoInitialized(true);
      setStage('done');
      navigate('dashboard');
    } catch (error) {
      if (!isLive(token)) return;
      if (kopia && error instanceof kopia.KopiaError) {
        const cause = error.cause instanceof Error ? error.cause : undefined;
        console.error('[SetupWizard] Kopia init hatası:', {
          code: error.code,
          message: error.message,
          exitCode: error.exitCode,
          stdout: error.stdout,
          stderr: error.stderr,
          causeMessage: cause?.message,
          causeName: cause?.name,
          causeStack: cause?.stack,
        });
        setRepoInitError({ key: 'desktop.setup.repoInitFailed' });
      } else {
        console.error('[SetupWizard] Beklenmeyen repo init hatası:', error);
        setRepoInitError({ key: 'desktop.setup.repoInitGeneric' });
      }
    } finally {
      setRepoInitPending(false);
    }
  }

  if (stage === 'login') {
    return (
      <KeyCard>
        <h1 className="text-center text-xl font-semibold text-neutral-900">{t('desktop.setup.loginTitle')}</h1>
        <p className="mt-1 text-center text-sm text-neutral-500">{t('desktop.setup.loginSubtitle')}</p>
        <form onSubmit={onLogin}>
          <div className="mt-4">
            <label htmlFor="setup-email" className="block text-sm font-medium text-neutral-700">
              {t('desktop.setup.emailLabel')}
            </label>
            <input
              id="setup-email"
              name="email"
              type="email"
              required
              autoComplete="email"
              onInvalid={onLoginInvalid}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
              className={inputClass}
            />
          </div>
          <PasswordField
            label={t('desktop.setup.passwordLabel')}
            name="password"
            value={password}
            onChange={setPassword}
            autoComplete="current-password"
            required
            onInvalid={onLoginInvalid}
            shown={showLoginPassword}
            onToggleShown={() => setShowLoginPassword((v) => !v)}
          />
          {showTotp && (
            <div className="mt-4">
              <label htmlFor="setup-totp" className="block text-sm font-medium text-neutral-700">
                {t('desktop.setup.twoFaLabel')}
              </label>
              <input
                id="setup-totp"
                name="totp"
                type="text"
                inputMode="numeric"
                autoComplete="one-time-code"
                pattern="\d{6}"
                maxLength={6}
                required
                onInvalid={onLoginInvalid}
                value={totpCode}
                onChange={(e) => setTotpCode(e.target.value)}
                className={inputClass + ' text-center tracking-[0.5em]'}
              />
            </div>
          )}
          <ErrorLine text={show(loginError)} />
          <button type="submit" disabled={loginPending} className={buttonClass}>
            {loginPending ? t('desktop.setup.submitting') : t('desktop.setup.submit')}
          </button>
        </form>
      </KeyCard>
    );
  }

  if (stage === 'masterKey' && recoveryKey === null) {
    return (
      <KeyCard>
        <h1 className="text-xl font-semibold text-neutral-900">{t('desktop.setup.masterTitle')}</h1>
        <p className="mt-2 text-sm text-neutral-600">{t('desktop.setup.masterBody')}</p>
        <form onSubmit={onMasterSubmit}>
          <PasswordField
            label={t('desktop.setup.masterPasswordLabel')}
            name="masterPassword"
            value={masterPassword}
            onChange={setMasterPassword}
            autoComplete="new-password"
            invalid={masterPassword.length < MIN_MASTER_PASSWORD_LENGTH}
            shown={showMasterPassword}
            onToggleShown={() => setShowMasterPassword((v) => !v)}
          />
          <PasswordField
            label={t('desktop.setup.masterConfirmLabel')}
            name="masterConfirm"
            value={masterConfirm}
            onChange={setMasterConfirm}
            autoComplete="new-password"
            shown={showMasterPassword}
          />
          <ErrorLine text={show(masterError)} />
          {deriving && (
            <DeriveProgress
              text={t('desktop.setup.deriving', { percent: `${derivePercent}%` })}
              hint={t('desktop.setup.derivingHint')}
              percent={derivePercent}
            />
          )}
          <button type="submit" disabled={deriving} className={buttonClass}>
            {t('desktop.setup.continue')}
          </button>
        </form>
      </KeyCard>
    );
  }

  if (stage === 'masterKey') {
    return (
      <KeyCard>
        <h1 className="text-xl font-semibold text-neutral-900">{t('desktop.setup.recoveryTitle')}</h1>
        <p className="mt-2 text-sm text-neutral-600">{t('desktop.setup.recoveryBody')}</p>
        <div
          data-testid="recovery-key"
          className="mt-4 select-all rounded-md border border-neutral-300 bg-neutral-50 p-3 text-center font-mono text-sm tracking-wide text-neutral-900"
        >
          {recoveryKey}
        </div>
        <label className="mt-4 flex items-start gap-2 text-sm text-neutral-700">
          <input
            type="checkbox"
            className="mt-1"
            checked={savedConfirmation}
            onChange={(e) => setSavedConfirmation(e.target.checked)}
          />
          <span>{t('desktop.setup.recoveryAck')}</span>
        </label>
        <ErrorLine text={show(uploadError)} />
        <button type="button" disabled={!savedConfirmation || uploading} onClick={onUpload} className={buttonClass}>
          {uploading ? t('desktop.setup.uploading') : t('desktop.setup.continue')}
        </button>
      </KeyCard>
    );
  }

  return (
    <KeyCard>
      <h1 className="text-xl font-semibold text-neutral-900">{t('desktop.setup.repoInitTitle')}</h1>
      <p className="mt-2 text-sm text-neutral-600">{t('desktop.setup.repoInitBody')}</p>
      <ErrorLine text={show(repoInitError)} />
      <button type="button" disabled={repoInitPending} onClick={onRepoInit} className={buttonClass}>
        {repoInitPending ? t('desktop.setup.repoInitPending') : t('desktop.setup.repoInitGo')}
      </button>
    </KeyCard>
  );
}
