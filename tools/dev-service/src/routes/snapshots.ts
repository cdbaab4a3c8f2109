import { listSnapshotsQuerySchema } from '@velmora/shared';
import { parseWith, type Route } from '../router';
import { queryValues } from '../query';

export const snapshotRoutes: Route[] = [
  {
    method: 'GET',
    pattern: '/v1/snapshots',
    auth: true,
    handle: ({ query, member, state }) => {
      const q = parseWith(
        listSnapshotsQuerySchema,
        queryValues(query, { numbers: ['document_year', 'limit'] }),
        'query',
      );
      const data = [...state.snapshots.values()]
        .filter((s) => s.account_id === member.account.id)
        .filter((s) => q.musavir_id === undefined || s.musavir_id === q.musavir_id)
        .filter((s) => q.mukellef_id === undefined || s.mukellef_id === q.mukellef_id)
        .filter((s) => q.document_year === undefined || s.document_year === q.document_year)
        .filter((s) => q.storage_backend_id === undefined || s.storage_backend_id === q.storage_backend_id)
        .sort((a, b) => b.created_at.localeCompare(a.created_at))
        .slice(0, q.limit ?? 100);
      return { status: 200, body: { data } };
    },
  },
];
