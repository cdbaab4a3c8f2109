import type { SnapshotSerialized } from '@velmora/shared';

const ULID = '01J0000000000000000000000A';

/** A snapshot record as the service sends it, with the fields a test cares about changed. */
export function snapshotRecord(over: Partial<SnapshotSerialized> = {}): SnapshotSerialized {
  return {
    id: 'snap_1',
    account_id: `acc_${ULID}`,
    musavir_id: null,
    mukellef_id: null,
    source_path: '/home/ofis/Belgeler',
    source_host: 'ofis-pc',
    document_year: 2025,
    document_type: null,
    kopia_repo_id: null,
    kopia_snapshot_id: 'k1',
    manifest_hash: 'a'.repeat(64),
    size_original: '2048',
    size_compressed: '1536',
    size_deduplicated: '1024',
    file_count: 3,
    storage_backend_id: null,
    provider_path: 'accounts/1/snapshots/1',
    status: 'active',
    started_at: '2026-03-09T20:58:00.000Z',
    completed_at: '2026-03-09T21:00:00.000Z',
    retention_locked: false,
    retention_until: null,
    metadata: null,
    created_at: '2026-03-09T21:00:00.000Z',
    ...over,
  };
}
