import {
  listSnapshotsQuerySchema,
  listSnapshotsResponseSchema,
  validateRecord,
  type ListSnapshotsQuery,
  type ListSnapshotsResponse,
} from '@velmora/shared';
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
