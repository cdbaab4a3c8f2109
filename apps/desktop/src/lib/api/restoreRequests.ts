import { useQuery } from '@tanstack/react-query';
import {
  listResponseRawSchema,
  restoreRequestRawSchema,
  toSerialized,
  type ListRestoreRequestsParams,
  type ListRestoreRequestsResponse,
  type MarkRestoreCompletedBody,
  type RespondToRestoreRequestBody,
  type RestoreRequestSerialized,
} from '@velmora/shared';
import { useAuthStore } from '../../store/auth';
import { apiFetch } from './client';
import { buildQuery, segment } from './query';

const withSignal = (signal?: AbortSignal) => (signal ? { signal } : {});

export async function listRestoreRequests(
  accessToken: string,
  params: ListRestoreRequestsParams = {},
  signal?: AbortSignal,
): Promise<ListRestoreRequestsResponse> {
  const qs = buildQuery([
    ['status', params.status ? params.status : undefined],
    ['limit', params.limit],
    ['offset', params.offset],
  ]);
  const answer = await apiFetch(`/restore-requests${qs}`, { accessToken, ...withSignal(signal) }, listResponseRawSchema);
  return { items: answer.items.map(toSerialized), total: answer.total, limit: answer.limit, offset: answer.offset };
}

export async function respondToRestoreRequest(
  accessToken: string,
  requestId: string,
  body: RespondToRestoreRequestBody,
  signal?: AbortSignal,
): Promise<RestoreRequestSerialized> {
  const answer = await apiFetch(
    `/restore-requests/${segment(requestId)}/respond`,
    { method: 'POST', body, accessToken, ...withSignal(signal) },
    restoreRequestRawSchema,
  );
  return toSerialized(answer);
}

export async function markRestoreRequestCompleted(
  accessToken: string,
  requestId: string,
  body?: MarkRestoreCompletedBody,
  signal?: AbortSignal,
): Promise<RestoreRequestSerialized> {
  const answer = await apiFetch(
    `/restore-requests/${segment(requestId)}/complete`,
    { method: 'POST', body: body ?? {}, accessToken, ...withSignal(signal) },
    restoreRequestRawSchema,
  );
  return toSerialized(answer);
}

/** Kept apart from the "restore-requests" family, so answering a request does not refetch it. */
export const RESTORE_REQUESTS_PENDING_COUNT_KEY = ['restore-requests-pending-count'] as const;

const PENDING_COUNT_INTERVAL_MS = 60_000;

/** Number of pending restore requests, for the navigation badge. */
export function useRestoreRequestsPendingCount(): { count: number } {
  const accessToken = useAuthStore((s) => s.accessToken);
  const query = useQuery({
    queryKey: RESTORE_REQUESTS_PENDING_COUNT_KEY,
    queryFn: ({ signal }) => listRestoreRequests(accessToken ?? '', { status: 'pending', limit: 1 }, signal),
    enabled: Boolean(accessToken),
    refetchInterval: PENDING_COUNT_INTERVAL_MS,
    staleTime: PENDING_COUNT_INTERVAL_MS,
  });
  return { count: query.data?.total ?? 0 };
}

export {
  listResponseRawSchema,
  restoreRequestRawSchema,
  restoreRequestStatuses,
  toSerialized,
  type ListRestoreRequestsParams,
  type ListRestoreRequestsResponse,
  type MarkRestoreCompletedBody,
  type RespondToRestoreRequestBody,
  type RestoreRequestSerialized,
  type RestoreRequestStatus,
} from '@velmora/shared';
