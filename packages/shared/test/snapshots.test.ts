import { describe, expect, it } from 'vitest';
import { listSnapshotsQuerySchema, listSnapshotsResponseSchema, snapshotSerializedSchema } from '../src/index';
import { bad, checkRow, ok, ULID } from './cases';

export const snapshot = {
  id: 'snap-1',
  account_id: ULID,
  musavir_id: null,
  mukellef_id: ULID,
  source_path: 'C:\\Belgeler',
  source_host: null,
  document_year: 2024,
  document_type: null,
  kopia_repo_id: null,
  kopia_snapshot_id: 'k1a2b3',
  manifest_hash: '0f'.repeat(32),
  size_original: '1234567890123456789012345',
  size_compressed: '0',
  size_deduplicated: '42',
  file_count: 0,
  storage_backend_id: null,
  provider_path: 'acc/snap-1',
  status: 'active',
  started_at: '2024-05-01T22:00:00Z',
  completed_at: '2024-05-01T22:05:00Z',
  retention_locked: false,
  retention_until: null,
  metadata: null,
  created_at: '2024-05-01T22:05:00Z',
};
const { musavir_id: _m, ...withoutMusavir } = snapshot;

describe('snapshotSerializedSchema', () => {
  it.each([
    ok('nullable fields null', snapshot),
    ok('unknown key dropped', { ...snapshot, region: 'eu' }, snapshot),
    ok('metadata object of any values', { ...snapshot, metadata: { a: [1, { b: null }] } }),
    bad('nullable key missing rather than null', withoutMusavir, 'musavir_id'),
    bad('manifest hash in upper case', { ...snapshot, manifest_hash: '0F'.repeat(32) }, 'manifest_hash', 'SHA-256 hex değeri olmalı (64 karakter)'),
    bad('size with a minus sign', { ...snapshot, size_original: '-1' }, 'size_original'),
    bad('size as a number', { ...snapshot, size_compressed: 0 }, 'size_compressed'),
    bad('negative file count', { ...snapshot, file_count: -1 }, 'file_count'),
    bad('fractional document year', { ...snapshot, document_year: 2024.5 }, 'document_year'),
    bad('owner id not a prefixed ULID', { ...snapshot, mukellef_id: 'm-1' }, 'mukellef_id', 'Geçersiz ID — prefix_ULID biçiminde olmalı'),
    bad('status in another case', { ...snapshot, status: 'Active' }, 'status'),
    bad('empty id', { ...snapshot, id: '' }, 'id'),
    bad('kopia snapshot id null', { ...snapshot, kopia_snapshot_id: null }, 'kopia_snapshot_id'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(snapshotSerializedSchema, row));

  it('list answer carries only data', () => {
    expect(listSnapshotsResponseSchema.parse({ data: [snapshot], total: 1 })).toEqual({ data: [snapshot] });
  });
});

describe('listSnapshotsQuerySchema', () => {
  it.each([
    ok('empty query', {}, {}),
    ok('year bounds 1900 and limit 100', { document_year: 1900, limit: 100 }),
    ok('year 2200', { document_year: 2200 }),
    ok('query text converted before the tests', { document_year: '2024', limit: '50' }, { document_year: 2024, limit: 50 }),
    bad('year 1899', { document_year: 1899 }, 'document_year'),
    bad('year 2201', { document_year: 2201 }, 'document_year'),
    bad('limit 0', { limit: 0 }, 'limit'),
    bad('limit 101', { limit: 101 }, 'limit'),
    bad('limit text that is not a number', { limit: 'ten' }, 'limit'),
    bad('adviser id not a prefixed ULID', { musavir_id: 'x' }, 'musavir_id'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(listSnapshotsQuerySchema, row));

  it('keeps the record key order whatever order the caller used', () => {
    const parsed = listSnapshotsQuerySchema.parse({ limit: 5, storage_backend_id: ULID, document_year: 2020, musavir_id: ULID });
    expect(Object.keys(parsed)).toEqual(['musavir_id', 'document_year', 'storage_backend_id', 'limit']);
  });
});
