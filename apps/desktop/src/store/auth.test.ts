import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LoginResponse } from '@velmora/shared';
import { useAuthStore } from './auth';

const ULID = '01J0000000000000000000000A';
const answer: LoginResponse = {
  access_token: 'tok-secret',
  expires_in: 900,
  is_admin: false,
  user: { id: `usr_${ULID}`, email: 'a@b.co', name: 'A', role: 'owner', totp_enabled: false },
  account: { id: `acc_${ULID}`, account_type: 'business', display_name: 'A', density_mode: 'comfort', locale: 'tr' },
};

afterEach(() => {
  vi.useRealTimers();
  useAuthStore.getState().clear();
});

describe('useAuthStore', () => {
  it('fills the session from the sign-in answer; the expiry counts whole seconds', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_999);
    useAuthStore.getState().setSession(answer);
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: 'tok-secret',
      accessTokenExpiresAt: 1_700_000_000 + 900,
      user: answer.user,
      account: answer.account,
      isAuthenticated: true,
    });
  });

  it('clears every field in one change, so no reader sees a half-cleared session', () => {
    useAuthStore.getState().setSession(answer);
    const seen: unknown[] = [];
    const unsubscribe = useAuthStore.subscribe((s) =>
      seen.push([s.isAuthenticated, s.accessToken, s.accessTokenExpiresAt, s.user, s.account]),
    );
    useAuthStore.getState().clear();
    unsubscribe();
    expect(seen).toEqual([[false, null, null, null, null]]);
  });

  it('keeps the session out of storage', () => {
    useAuthStore.getState().setSession(answer);
    expect(JSON.stringify({ ...localStorage })).not.toContain('tok-secret');
    expect(JSON.stringify({ ...sessionStorage })).not.toContain('tok-secret');
  });
});
