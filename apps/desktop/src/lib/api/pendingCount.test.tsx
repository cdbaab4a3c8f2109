import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../env', () => ({ API_BASE_URL: 'https://api.test/v1' }));

import { useAuthStore } from '../../store/auth';
import { RESTORE_REQUESTS_PENDING_COUNT_KEY, useRestoreRequestsPendingCount } from './restoreRequests';

const ULID = '01J0000000000000000000000A';
const signIn = () =>
  useAuthStore.getState().setSession({
    access_token: 'tok',
    expires_in: 3600,
    is_admin: false,
    user: { id: `usr_${ULID}`, email: 'a@b.co', name: 'A', role: 'owner', totp_enabled: false },
    account: { id: `acc_${ULID}`, account_type: 'business', display_name: 'A', density_mode: 'comfort', locale: 'tr' },
  });

let urls: string[];
let total: number;
let client: QueryClient;

function wrapper({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

beforeEach(() => {
  urls = [];
  total = 3;
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      urls.push(url);
      return new Response(JSON.stringify({ items: [], total, limit: 1, offset: 0 }), { status: 200 });
    }),
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  useAuthStore.getState().clear();
  client.clear();
});

describe('useRestoreRequestsPendingCount', () => {
  it('asks for one pending request and counts the total', async () => {
    signIn();
    const { result } = renderHook(() => useRestoreRequestsPendingCount(), { wrapper });
    expect(result.current.count).toBe(0);
    await waitFor(() => expect(result.current.count).toBe(3));
    expect(urls).toEqual(['https://api.test/v1/restore-requests?status=pending&limit=1']);
  });

  it('makes no request while no token is held', async () => {
    const { result } = renderHook(() => useRestoreRequestsPendingCount(), { wrapper });
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(urls).toEqual([]);
    expect(result.current.count).toBe(0);
  });

  it('is refetched every 60 s and stays fresh for 60 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    signIn();
    const { result } = renderHook(() => useRestoreRequestsPendingCount(), { wrapper });
    await waitFor(() => expect(result.current.count).toBe(3));

    // A second reader mounting within the minute shares the fresh answer.
    renderHook(() => useRestoreRequestsPendingCount(), { wrapper });
    await act(() => vi.advanceTimersByTimeAsync(59_000));
    expect(urls).toHaveLength(1);

    total = 4;
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    await waitFor(() => expect(result.current.count).toBe(4));
    expect(urls).toHaveLength(2);
  });

  it('lies outside the "restore-requests" family', async () => {
    signIn();
    const { result } = renderHook(() => useRestoreRequestsPendingCount(), { wrapper });
    await waitFor(() => expect(result.current.count).toBe(3));
    await act(() => client.invalidateQueries({ queryKey: ['restore-requests'] }));
    expect(urls).toHaveLength(1);
    expect(client.getQueryData([...RESTORE_REQUESTS_PENDING_COUNT_KEY])).toMatchObject({ total: 3 });
  });
});
