import { create } from 'zustand';
import type { LoginResponse } from '@velmora/shared';

export type AuthUser = LoginResponse['user'];
export type AuthAccount = LoginResponse['account'];

export type AuthState = {
  accessToken: string | null;
  /** Whole seconds since the epoch at sign-in plus the token's lifetime. */
  accessTokenExpiresAt: number | null;
  user: AuthUser | null;
  account: AuthAccount | null;
  isAuthenticated: boolean;
  setSession: (answer: LoginResponse) => void;
  clear: () => void;
};

const signedOut = {
  accessToken: null,
  accessTokenExpiresAt: null,
  user: null,
  account: null,
  isAuthenticated: false,
} as const;

/** The signed-in session. Held in memory only: every start of the program signs in anew. */
export const useAuthStore = create<AuthState>()((set) => ({
  ...signedOut,
  setSession: (answer) =>
    set({
      accessToken: answer.access_token,
      accessTokenExpiresAt: Math.floor(Date.now() / 1000) + answer.expires_in,
      user: answer.user,
      account: answer.account,
      isAuthenticated: true,
    }),
  clear: () => set({ ...signedOut }),
}));
