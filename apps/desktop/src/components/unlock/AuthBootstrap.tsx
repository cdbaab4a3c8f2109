import { useEffect, useRef, useState, type FormEvent } from 'react';
import { base64ToBytes } from '@velmora/crypto/bytes';
import type { KdfParams } from '@velmora/shared';
import { DesktopApiError } from '../../lib/api/client';
import {
  getAccountMasterKdf,
  getMasterUnsealStatus,
  recordMasterUnsealAttempt,
  type MasterUnsealStatus,
} from '../../lib/api/masterKey';
import { deriveDesktopKopiaRepoPassword, deriveDesktopMasterKey, unsealRecoveryKeyFromServer } from '../../lib/crypto';
import { isDesktopShell } from '../../lib/env';
import { useT } from '../../i18n';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { useRepoStore } from '../../store/repo';
import { DeriveProgress, toPercent } from '../keys/DeriveProgress';
import { buttonClass, ErrorLine, KeyCard, secondaryButtonClass } from '../keys/KeyCard';
import { PasswordField } from '../keys/PasswordField';
import { useLiveAnswer } from '../keys/useLiveAnswer';

export const MAX_ATTEMPTS = 3;
export const LOCKOUT_MS = 60_000;
/** Lock length when the service's 423 names no retry time. */
const DEFAULT_SERVER_RETRY_SECONDS = 300;

export type UnlockPhase = 'loading' | 'prompt' | 'deriving' | 'serverError' | 'lockout';

interface ServerKdf {
  saltB64: string;
  /** Checked when read, held, and never applied: the key is derived with built-in parameters. */
  params: KdfParams;
  sealedB64: string;
}

export interface AuthBootstrapProps {
  onUnlocked: () => void;
}

function retryAfterOf(error: DesktopApiError): number {
  const details = error.details as { retry_after_seconds?: unknown } | null | undefined;
  const retry = details?.retry_after_seconds;
  return typeof retry === 'number' && Number.isFinite(retry) ? retry : DEFAULT_SERVER_RETRY_SECONDS;
}

/** Unlock screen: the master password, proven by unsealing the recovery key. */
export function AuthBootstrap({ onUnlocked }: AuthBootstrapProps) {
  const t = useT();
  const navigate = useNavStore((s) => s.navigate);

  const [phase, setPhase] = useState<UnlockPhase>('loading');
  const [serverKdf, setServerKdf] = useState<ServerKdf | null>(null);
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const attempts = useRef(0);
  const lockedUntil = useRef<number | null>(null);
  const [derivePercent, setDerivePercent] = useState(0);
  const [serverStatus, setServerStatus] = useState<MasterUnsealStatus | null>(null);
  const [serverCountdown, setServerCountdown] = useState(0);
  const [localLock, setLocalLock] = useState(false);
  const opened = useRef(false);
  const isLive = useLiveAnswer();

  /** Locks on the service's word; a retry time of 0 or less leaves the prompt open. */
  const serverLock = (seconds: number) => {
    if (seconds <= 0) {
      lockedUntil.current = null;
      setServerCountdown(0);
      setPhase('prompt');
      setError(null);
      return;
    }
    lockedUntil.current = Date.now() + seconds * 1000;
    setServerCountdown(Math.ceil(seconds));
    setPhase('lockout');
    setError(t('desktop.bootstrap.errorServerLocked'));
  };

  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    const token = useAuthStore.getState().accessToken;
    if (!token) {
      navigate('setup');
      return;
    }
    void (async () => {
      const [record, status] = await Promise.allSettled([
        getAccountMasterKdf(token),
        getMasterUnsealStatus(token),
      ]);
      if (!isLive(token)) return;
      if (record.status === 'rejected') {
        if (record.reason instanceof DesktopApiError && record.reason.status === 401) {
          useAuthStore.getState().clear();
          navigate('setup');
        } else {
          setPhase('serverError');
        }
        return;
      }
      if (record.value === null) {
        navigate('setup');
        return;
      }
      setServerKdf({
        saltB64: record.value.salt,
        params: record.value.params,
        sealedB64: record.value.recovery_key_sealed,
      });
      if (status.status === 'fulfilled') {
        setServerStatus(status.value);
        const retry = status.value.retryAfterSeconds;
        if (status.value.locked && retry !== null && retry > 0) {
          serverLock(retry);
          return;
        }
      }
      setPhase('prompt');
    })();
  }, []);

  // The service's lock counts down once a second and never shows zero.
  useEffect(() => {
    if (serverCountdown <= 0) return;
    const timer = setTimeout(() => {
      if (serverCountdown <= 1) {
        lockedUntil.current = null;
        setPhase('prompt');
        setError(null);
        setServerCountdown(0);
      } else {
        setServerCountdown(serverCountdown - 1);
      }
    }, 1000);
    return () => clearTimeout(timer);
  }, [serverCountdown]);

  // The local lock after three wrong passwords: no countdown, the prompt returns after 60 s.
  useEffect(() => {
    if (!localLock) return;
    const timer = setTimeout(() => {
      lockedUntil.current = null;
      setLocalLock(false);
      setPhase('prompt');
      setError(null);
    }, LOCKOUT_MS);
    return () => clearTimeout(timer);
  }, [localLock]);

  async function onSubmit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    if (!serverKdf || password.length === 0) return;
    if (lockedUntil.current !== null && lockedUntil.current > Date.now()) {
      setError(t('desktop.bootstrap.errorLockout'));
      return;
    }
    const { accessToken: token, account } = useAuthStore.getState();
    // Sign-out or another session while this runs cancels it: nothing is stored afterwards.
    const stillCurrent = () => isLive(token);
    setPhase('deriving');
    setDerivePercent(0);
    let masterKey: Uint8Array | null = null;
    try {
      const derived = await deriveDesktopMasterKey({
        password,
        salt: base64ToBytes(serverKdf.saltB64),
        onProgress: (fraction) => {
          if (stillCurrent()) setDerivePercent(toPercent(fraction));
        },
      });
      masterKey = derived.masterKey;
      if (!stillCurrent()) {
        masterKey.fill(0);
        return;
      }
      let recoveryKey: Uint8Array;
      try {
        recoveryKey = await unsealRecoveryKeyFromServer({ masterKey, sealedB64: serverKdf.sealedB64 });
      } catch {
        masterKey.fill(0);
        masterKey = null;
        attempts.current += 1;
        if (token) {
          try {
            await recordMasterUnsealAttempt(token, false);
          } catch (reportError) {
            // A lock of 0 s or less is no lock: the attempt then counts like any wrong one.
            const retry = reportError instanceof DesktopApiError && reportError.status === 423 ? retryAfterOf(reportError) : 0;
            if (retry > 0 && stillCurrent()) {
              setPassword('');
              serverLock(retry);
              return;
            }
          }
        }
        if (!stillCurrent()) return;
        if (attempts.current >= MAX_ATTEMPTS) {
          lockedUntil.current = Date.now() + LOCKOUT_MS;
          setLocalLock(true);
          setPhase('lockout');
          setError(t('desktop.bootstrap.errorLockout'));
        } else {
          setPhase('prompt');
          setError(t('desktop.bootstrap.errorWrongPassword'));
        }
        setPassword('');
        return;
      }
      recoveryKey.fill(0);
      if (token) {
        try {
          await recordMasterUnsealAttempt(token, true);
        } catch {
          // Best effort: the unlock goes on.
        }
      }
      if (!stillCurrent()) {
        masterKey.fill(0);
        return;
      }
      const kopiaPassword = await deriveDesktopKopiaRepoPassword(masterKey);
      if (!stillCurrent()) {
        masterKey.fill(0);
        return;
      }
      // The configuration is looked up before the key is stored: storing the key hands the
      // screen over to the chrome at once, and nothing after that would still run here.
      let configFile: string | null = null;
      let needsRepository = false;
      if (isDesktopShell() && account?.id) {
        try {
          // Loaded here, not with the unlock screen: it is needed only once the key is there.
          const { loadRepoConfigForAccount } = await import('../../lib/kopiaRepo');
          configFile = await loadRepoConfigForAccount(account.id);
          needsRepository = !configFile;
        } catch (lookupError) {
          console.error('[AuthBootstrap] loadRepoConfigForAccount hatası:', lookupError);
        }
        if (!stillCurrent()) {
          masterKey.fill(0);
          return;
        }
      }
      const repo = useRepoStore.getState();
      repo.setMasterKey(masterKey, kopiaPassword);
      masterKey = null;
      if (configFile) {
        repo.setConfigFile(configFile);
        repo.setRepoInitialized(true);
      }
      if (needsRepository) {
        navigate('setup');
        return;
      }
      onUnlocked();
    } catch {
      masterKey?.fill(0);
      if (stillCurrent()) setPhase('serverError');
    }
  }

  const signOut = () => useAuthStore.getState().clear();

  if (phase === 'loading') {
    return (
      <KeyCard>
        <p role="status" className="text-center text-sm text-neutral-600">
          {t('desktop.bootstrap.loadingSession')}
        </p>
      </KeyCard>
    );
  }

  if (phase === 'serverError' || !serverKdf) {
    return (
      <KeyCard>
        <h1 className="text-xl font-semibold text-neutral-900">{t('desktop.bootstrap.title')}</h1>
        <ErrorLine text={t('desktop.bootstrap.errorServer')} />
        <button type="button" onClick={signOut} className={secondaryButtonClass}>
          {t('desktop.bootstrap.logout')}
        </button>
      </KeyCard>
    );
  }

  const busy = phase === 'deriving' || phase === 'lockout';
  const showWarning =
    serverStatus !== null && !serverStatus.locked && serverStatus.recentFailureCount > 0 && serverCountdown <= 0;
  return (
    <KeyCard>
      <h1 className="text-xl font-semibold text-neutral-900">{t('desktop.bootstrap.title')}</h1>
      <p className="mt-2 text-sm text-neutral-600">{t('desktop.bootstrap.body')}</p>
      <form onSubmit={onSubmit}>
        <PasswordField
          label={t('desktop.bootstrap.passwordLabel')}
          name="masterPassword"
          value={password}
          onChange={setPassword}
          autoComplete="current-password"
          required
          disabled={busy}
        />
        <ErrorLine text={error} />
        {serverCountdown > 0 && (
          <p role="status" className="mt-2 text-sm text-neutral-700">
            {t('desktop.bootstrap.serverCountdown', { seconds: serverCountdown })}
          </p>
        )}
        {showWarning && (
          <p className="mt-2 text-xs text-amber-700">
            {t('desktop.bootstrap.serverWarning', {
              count: serverStatus.recentFailureCount,
              window: serverStatus.windowMinutes,
            })}
          </p>
        )}
        {phase === 'deriving' && (
          <DeriveProgress
            text={t('desktop.bootstrap.deriving', { percent: `${derivePercent}%` })}
            hint={t('desktop.bootstrap.derivingHint')}
            percent={derivePercent}
          />
        )}
        <button type="submit" disabled={busy} className={buttonClass}>
          {phase === 'deriving' ? t('desktop.bootstrap.submitting') : t('desktop.bootstrap.submit')}
        </button>
      </form>
      <button type="button" onClick={signOut} className={secondaryButtonClass}>
        {t('desktop.bootstrap.logout')}
      </button>
    </KeyCard>
  );
}
