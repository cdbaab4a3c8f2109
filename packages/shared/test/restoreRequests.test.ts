import { describe, expect, it } from 'vitest';
import { listResponseRawSchema, restoreRequestRawSchema, toSerialized } from '../src/index';
import { bad, checkRow, ok } from './cases';

const raw = {
  id: 'rr-1',
  account_id: 'acc-1',
  snapshot_id: 'snap-1',
  requested_by: 'usr-1',
  device_id: null,
  status: 'pending',
  requested_at: '2024-05-01T10:00:00Z',
  responded_at: null,
  responded_by: null,
  completed_at: null,
  expires_at: '2024-05-02T10:00:00Z',
  notes: null,
  created_at: '2024-05-01T10:00:00Z',
  updated_at: '2024-05-01T10:00:00Z',
};
const { device_id: _d, ...withoutDevice } = raw;

describe('restoreRequestRawSchema', () => {
  it.each([
    ok('nullable fields null', raw, raw),
    ok('ids are not form-checked', { ...raw, id: '', device_id: 'phone 1' }),
    ok('unknown key dropped', { ...raw, source: 'mobile' }, raw),
    bad('device_id missing rather than null', withoutDevice, 'device_id'),
    bad('expires_at null', { ...raw, expires_at: null }, 'expires_at'),
    bad('status in another case', { ...raw, status: 'Pending' }, 'status'),
    bad('unknown status', { ...raw, status: 'cancelled' }, 'status'),
  ].map((row) => [row.name, row] as const))('%s', (_n, row) => checkRow(restoreRequestRawSchema, row));

  it.each([
    ok('page of requests', { items: [raw], total: 7, limit: 1, offset: 0 }),
    bad('negative total', { items: [], total: -1, limit: 1, offset: 0 }, 'total'),
    bad('offset missing', { items: [], total: 0, limit: 1 }, 'offset'),
    bad('one invalid request', { items: [raw, withoutDevice], total: 2, limit: 2, offset: 0 }, 'items.1.device_id'),
  ].map((row) => [row.name, row] as const))('list: %s', (_n, row) => checkRow(listResponseRawSchema, row));
});

describe('toSerialized', () => {
  it('moves every value to its camelCase key', () => {
    const distinct = {
      id: 'i', account_id: 'a', snapshot_id: 's', requested_by: 'rb', device_id: 'd', status: 'completed' as const,
      requested_at: 'rq', responded_at: 'ra', responded_by: 'rby', completed_at: 'c', expires_at: 'e', notes: 'n',
      created_at: 'cr', updated_at: 'u',
    };
    expect(toSerialized(distinct)).toEqual({
      id: 'i', accountId: 'a', snapshotId: 's', requestedBy: 'rb', deviceId: 'd', status: 'completed',
      requestedAt: 'rq', respondedAt: 'ra', respondedBy: 'rby', completedAt: 'c', expiresAt: 'e', notes: 'n',
      createdAt: 'cr', updatedAt: 'u',
    });
  });

  it('keeps nulls as nulls', () => {
    const s = toSerialized(restoreRequestRawSchema.parse(raw));
    expect([s.deviceId, s.respondedAt, s.respondedBy, s.completedAt, s.notes]).toEqual([null, null, null, null, null]);
  });
});
