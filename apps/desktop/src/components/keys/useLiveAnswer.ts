import { useCallback, useEffect, useRef } from 'react';
import { useAuthStore } from '../../store/auth';

/**
 * Returns a check for answers that arrive late: true only while the screen that asked is still
 * shown and the session that asked (its token) is still the current one. An answer that fails
 * the check must change nothing: by then another screen or another sign-in owns the stores.
 */
export function useLiveAnswer(): (token: string | null) => boolean {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback((token) => mounted.current && useAuthStore.getState().accessToken === token, []);
}
