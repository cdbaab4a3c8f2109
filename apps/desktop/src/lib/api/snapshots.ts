import { useQuery } from '@tanstack/react-query';
import {
  listSnapshotsQuerySchema,
  listSnapshotsResponseSchema,
  validateRecord,
  type ListSnapshotsQuery,
  type ListSnapshotsResponse,
} from '@velmora/shared';
import { useAuthStore } from '../../store/auth';
import { apiFetch } from './client';
import { buildQuery } from './query';

/** Validates the query first, then writes its fields in the record's own order. */
export async function listSnapshots(accessToken: string, query: ListSnapshotsQuery = {}): Promise<ListSnapshotsResponse> {
  const q = validateRecord(listSnapshotsQuerySchema, query);
  const qs = buildQuery([
    ['musavir_id', q.musavir_id],
    ['mukellef_id', q.mukellef_id],
    ['document_year', q.document_year],
    ['storage_backend_id', q.storage_backend_id],
    ['limit', q.limit],
  ]);
  return apiFetch(`/snapshots${qs}`, { accessToken }, listSnapshotsResponseSchema);
}

/**
 * The year filter as typed: empty lists every year; anything else is sent as a number and
 * checked by the query's record, so "202" or "1800" fail without a request.
 */
export function snapshotYearQuery(yearText: string): ListSnapshotsQuery {
  return yearText === '' ? {} : { document_year: Number(yearText) };
}

/** The snapshot table; a new query for every change of the year text. */
export function useSnapshotList(yearText: string) {
  const accessToken = useAuthStore((s) => s.accessToken);
  return useQuery({
    queryKey: ['snapshots', yearText],
    queryFn: () => listSnapshots(accessToken ?? '', snapshotYearQuery(yearText)),
    enabled: Boolean(accessToken),
  });
}

/** The records whose sizes the settings page adds up (at most 100). */
export function useSnapshotUsage() {
  const accessToken = useAuthStore((s) => s.accessToken);
  return useQuery({
    queryKey: ['settings', 'snapshots-size'],
    queryFn: () => listSnapshots(accessToken ?? '', { limit: 100 }),
    enabled: Boolean(accessToken),
    staleTime: 60_000,
  });
}
