import { describe, expect, it } from 'vitest';
import type { RestoreRequestSerialized, RestoreRequestStatus } from '../../lib/api/restoreRequests';
import { checkNote, computeKpis, formatWhen, shortId, truncate } from './requestRows';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const HOUR = 3_600_000;

function row(status: RestoreRequestStatus, requestedAt: string): RestoreRequestSerialized {
  return {
    id: `rr_${status}_${requestedAt}`,
    accountId: 'acc_1',
    snapshotId: 'k1',
    requestedBy: 'usr_1',
    deviceId: null,
    status,
    requestedAt,
    respondedAt: null,
    respondedBy: null,
    completedAt: null,
    expiresAt: '2026-03-17T12:00:00.000Z',
    notes: null,
    createdAt: requestedAt,
    updatedAt: requestedAt,
  };
}

const at = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();

describe('computeKpis', () => {
  it.each([
    { name: 'exactly 24 h ago counts', rows: [row('pending', at(-24 * HOUR))], want: { pending: 1, last24h: 1 } },
    { name: 'one millisecond past 24 h does not', rows: [row('pending', at(-24 * HOUR - 1))], want: { pending: 1, last24h: 0 } },
    { name: 'a future time counts', rows: [row('accepted', at(2 * HOUR))], want: { accepted: 1, last24h: 1 } },
    { name: 'an unreadable time counts in no window', rows: [row('completed', 'dün akşam')], want: { completed: 1, last24h: 0 } },
    {
      name: 'only the loaded rows count (a "rejected" filter)',
      rows: [row('rejected', at(-HOUR)), row('rejected', at(-30 * HOUR))],
      want: { pending: 0, accepted: 0, completed: 0, last24h: 1 },
    },
    {
      name: 'each status in its own counter',
      rows: [row('pending', at(-HOUR)), row('accepted', at(-HOUR)), row('completed', at(-HOUR)), row('expired', at(-HOUR))],
      want: { pending: 1, accepted: 1, completed: 1, last24h: 4 },
    },
  ])('$name', ({ rows, want }) => {
    expect(computeKpis(rows, NOW)).toEqual(Object.assign({ pending: 0, last24h: 0, accepted: 0, completed: 0 }, want));
  });
});

describe('cell texts', () => {
  it.each([
    ['abcdefghij', 'abcdefghij'],
    ['abcdefghijk', 'abcdefgh…'],
    ['', ''],
    ['😀😀😀😀😀😀😀😀😀😀', '😀😀😀😀😀😀😀😀😀😀'],
    ['abcdefg😀xyz', 'abcdefg😀…'],
  ])('shortId(%j) = %j', (id, want) => {
    expect(shortId(id)).toBe(want);
  });

  it.each([
    [null, '—'],
    ['', '—'],
    ['a'.repeat(80), 'a'.repeat(80)],
    ['a'.repeat(81), `${'a'.repeat(79)}…`],
    ['😀'.repeat(80), '😀'.repeat(80)],
    [`${'a'.repeat(78)}😀😀😀`, `${'a'.repeat(78)}😀…`],
  ])('truncate(%j)', (text, want) => {
    expect(truncate(text)).toBe(want);
  });

  it('an unreadable time shows a dash, a readable one the local date and time', () => {
    expect(formatWhen('not a date', 'en')).toBe('—');
    expect(formatWhen(null, 'tr')).toBe('—');
    expect(formatWhen('2026-03-10T12:00:00.000Z', 'en')).toMatch(/2026/);
  });
});

describe('checkNote', () => {
  it.each([
    { mode: 'reject', note: '  abcd  ', want: { notes: 'abcd', valid: false, showRequired: true } },
    { mode: 'reject', note: '  abcde  ', want: { notes: 'abcde', valid: true, showRequired: false } },
    { mode: 'reject', note: '   ', want: { notes: null, valid: false, showRequired: false } },
    { mode: 'accept', note: '', want: { notes: null, valid: true, showRequired: false } },
    { mode: 'accept', note: ' Mart bordrosu için onaylandı ', want: { notes: 'Mart bordrosu için onaylandı', valid: true, showRequired: false } },
    { mode: 'accept', note: 'x'.repeat(501), want: { notes: 'x'.repeat(501), valid: false, showRequired: false } },
  ] as const)('$mode $note', ({ mode, note, want }) => {
    expect(checkNote(mode, note)).toEqual(want);
  });
});
