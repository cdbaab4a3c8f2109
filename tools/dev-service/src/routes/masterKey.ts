import { z } from 'zod';
import { setAccountMasterKdfBodySchema } from '@velmora/shared';
import { ServiceError, validationError } from '../errors';
import { parseWith, type Route } from '../router';
import type { Member, ServiceState } from '../state';

const attemptBodySchema = z.object({ success: z.boolean() });

// Sealed recovery key: version byte 1, 12-byte IV, 16-byte tag, 32-byte key.
const SEALED_RECOVERY_KEY_BYTES = 61;

/** Drops failures that left the window and ends a lock whose time is up. */
function refreshUnseal(member: Member, state: ServiceState): void {
  const now = state.clock();
  if (member.unsealLockedUntil !== null && now >= member.unsealLockedUntil) {
    member.unsealLockedUntil = null;
    member.unsealFailures = [];
  }
  const windowStart = now - state.settings.unsealWindowMinutes * 60_000;
  member.unsealFailures = member.unsealFailures.filter((t) => t > windowStart);
}

function retryAfterSeconds(member: Member, state: ServiceState): number | null {
  if (member.unsealLockedUntil === null) return null;
  return Math.max(1, Math.ceil((member.unsealLockedUntil - state.clock()) / 1000));
}

function lockedError(seconds: number): ServiceError {
  return new ServiceError(
    423,
    'MASTER_UNSEAL_LOCKED',
    'Çok fazla başarısız deneme; lütfen bekleyin',
    'Too many failed attempts; please wait',
    { retry_after_seconds: seconds },
  );
}

export const masterKeyRoutes: Route[] = [
  {
    method: 'GET',
    pattern: '/v1/accounts/me/master-kdf',
    auth: true,
    handle: ({ member }) => {
      const kdf = member.masterKdf;
      if (kdf.recoveryKeySealed === null) {
        throw new ServiceError(404, 'MASTER_KDF_NOT_SET', 'Ana anahtar henüz ayarlanmadı', 'Master key not set up');
      }
      return {
        status: 200,
        body: { data: { salt: kdf.salt, params: kdf.params, recovery_key_sealed: kdf.recoveryKeySealed } },
      };
    },
  },
  {
    method: 'GET',
    pattern: '/v1/accounts/me/master-kdf-params',
    auth: true,
    handle: ({ member }) => ({
      status: 200,
      body: { data: { salt: member.masterKdf.salt, params: member.masterKdf.params } },
    }),
  },
  {
    method: 'POST',
    pattern: '/v1/accounts/me/master-kdf',
    auth: true,
    handle: ({ member, body, state }) => {
      const input = parseWith(setAccountMasterKdfBodySchema, body, 'body');
      // A sealed key that cannot be opened would lock the account out for good.
      const bytes = Buffer.from(input.recovery_key_sealed, 'base64');
      if (bytes.length !== SEALED_RECOVERY_KEY_BYTES || bytes[0] !== 1) {
        throw validationError('body', [
          { path: ['recovery_key_sealed'], message: `sealed recovery key must be ${SEALED_RECOVERY_KEY_BYTES} bytes, version 1` },
        ]);
      }
      if (member.masterKdf.recoveryKeySealed !== null) {
        throw new ServiceError(
          409,
          'MASTER_KDF_ALREADY_SET',
          'Bu hesap için ana anahtar zaten ayarlanmış',
          'Master key already set for this account',
        );
      }
      const setAt = state.nowIso();
      member.masterKdf.recoveryKeySealed = input.recovery_key_sealed;
      member.masterKdf.setAt = setAt;
      return { status: 201, body: { data: { set_at: setAt } } };
    },
  },
  {
    method: 'GET',
    pattern: '/v1/accounts/me/master-unseal/status',
    auth: true,
    handle: ({ member, state }) => {
      refreshUnseal(member, state);
      return {
        status: 200,
        body: {
          locked: member.unsealLockedUntil !== null,
          recent_failure_count: member.unsealFailures.length,
          window_minutes: state.settings.unsealWindowMinutes,
          retry_after_seconds: retryAfterSeconds(member, state),
        },
      };
    },
  },
  {
    method: 'POST',
    pattern: '/v1/accounts/me/master-unseal/attempt',
    auth: true,
    handle: ({ member, body, state }) => {
      const { success } = parseWith(attemptBodySchema, body, 'body');
      refreshUnseal(member, state);
      const waiting = retryAfterSeconds(member, state);
      if (waiting !== null) throw lockedError(waiting);
      if (success) {
        member.unsealFailures = [];
        return { status: 204 };
      }
      const now = state.clock();
      member.unsealFailures.push(now);
      if (member.unsealFailures.length >= state.settings.unsealMaxFailures) {
        member.unsealLockedUntil = now + state.settings.unsealLockSeconds * 1000;
        throw lockedError(state.settings.unsealLockSeconds);
      }
      return { status: 204 };
    },
  },
];
