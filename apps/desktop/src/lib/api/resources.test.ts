import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ValidationError } from '@velmora/shared';

vi.mock('../env', () => ({ API_BASE_URL: 'https://api.test/v1' }));

import { login } from './auth';
import { createBackupJob, getBackupJob, listAccountBackupJobRuns, listBackupJobRuns, listBackupJobs } from './backupJobs';
import { DesktopApiError } from './client';
import {
  getAccountMasterKdf,
  getAccountMasterKdfParams,
  getMasterUnsealStatus,
  recordMasterUnsealAttempt,
  setAccountMasterKdf,
} from './masterKey';
import { listNotifications, markNotificationRead } from './notifications';
import { listRestoreRequests, markRestoreRequestCompleted, respondToRestoreRequest } from './restoreRequests';
import { listSnapshots } from './snapshots';

const BASE = 'https://api.test/v1';
const ULID = '01J0000000000000000000000A';

type Sent = { url: string; method: string; body: string | undefined; auth: string | undefined };
let sent: Sent[];
let reply: { status: number; body: unknown };

beforeEach(() => {
  sent = [];
  reply = { status: 200, body: {} };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const headers = init.headers as Record<string, string>;
      sent.push({ url, method: init.method ?? 'GET', body: init.body as string | undefined, auth: headers.Authorization });
      return new Response(reply.body === undefined ? null : JSON.stringify(reply.body), { status: reply.status });
    }),
  );
});

afterEach(() => vi.unstubAllGlobals());

const restoreRaw = (over: Record<string, unknown> = {}) => ({
  id: 'rr/1',
  account_id: `acc_${ULID}`,
  snapshot_id: 'k123',
  requested_by: `usr_${ULID}`,
  device_id: null,
  status: 'accepted',
  requested_at: '2026-01-01T00:00:00.000Z',
  responded_at: null,
  responded_by: null,
  completed_at: null,
  expires_at: '2026-01-08T00:00:00.000Z',
  notes: null,
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: '2026-01-01T00:00:00.000Z',
  ...over,
});

const emptyList = { data: [], total: 0 };
const emptyRequests = { items: [], total: 0, limit: 1, offset: 0 };

describe('resource calls build their requests', () => {
  it.each<[string, () => Promise<unknown>, unknown, string, string, string | undefined]>([
    ['jobs, empty query', () => listBackupJobs('t'), emptyList, 'GET', '/backup-jobs', undefined],
    [
      'jobs, query in field order and form encoding',
      () => listBackupJobs('t', { search: 'two words', limit: 50 }),
      emptyList,
      'GET',
      '/backup-jobs?search=two+words&limit=50',
      undefined,
    ],
    [
      'jobs, reserved characters and booleans',
      () => listBackupJobs('t', { tag: 'a&b=c', enabled: false, search: 'ç%' }),
      emptyList,
      'GET',
      '/backup-jobs?tag=a%26b%3Dc&enabled=false&search=%C3%A7%25',
      undefined,
    ],
    [
      'jobs, null and absent fields are left out',
      () => listBackupJobs('t', { type: undefined, status: null as never, offset: 0 }),
      emptyList,
      'GET',
      '/backup-jobs?offset=0',
      undefined,
    ],
    [
      'runs, a date in UTC with milliseconds',
      () => listBackupJobRuns('t', 'j1', { from: new Date(Date.UTC(2026, 2, 4, 5, 6, 7, 8)), limit: 50 }),
      emptyList,
      'GET',
      '/backup-jobs/j1/runs?from=2026-03-04T05%3A06%3A07.008Z&limit=50',
      undefined,
    ],
    ['account runs', () => listAccountBackupJobRuns('t', { limit: 200 }), emptyList, 'GET', '/backup-jobs/account/runs?limit=200', undefined],
    ['snapshots, no query', () => listSnapshots('t'), { data: [] }, 'GET', '/snapshots', undefined],
    [
      'snapshots, the record order whatever the object order',
      () => listSnapshots('t', { limit: 50, document_year: 2024 }),
      { data: [] },
      'GET',
      '/snapshots?document_year=2024&limit=50',
      undefined,
    ],
    [
      'restore requests, fixed order',
      () => listRestoreRequests('t', { limit: 1, status: 'pending' }),
      emptyRequests,
      'GET',
      '/restore-requests?status=pending&limit=1',
      undefined,
    ],
    [
      'restore requests, offset 0 written, empty status not',
      () => listRestoreRequests('t', { status: '' as never, offset: 0 }),
      emptyRequests,
      'GET',
      '/restore-requests?offset=0',
      undefined,
    ],
    [
      'notifications, limit then only_unread',
      () => listNotifications('t', { onlyUnread: true, limit: 20 }),
      { data: [], unread_count: 0 },
      'GET',
      '/notifications?limit=20&only_unread=true',
      undefined,
    ],
    [
      'notifications, limit 0 and onlyUnread false write nothing',
      () => listNotifications('t', { limit: 0, onlyUnread: false }),
      { data: [], unread_count: 0 },
      'GET',
      '/notifications',
      undefined,
    ],
    ['notification read, no body', () => markNotificationRead('t', 'n1'), undefined, 'POST', '/notifications/n1/read', undefined],
    ['unseal status', () => getMasterUnsealStatus('t'), { locked: false, recent_failure_count: 0, window_minutes: 15, retry_after_seconds: null }, 'GET', '/accounts/me/master-unseal/status', undefined],
    ['unseal attempt', () => recordMasterUnsealAttempt('t', false), undefined, 'POST', '/accounts/me/master-unseal/attempt', '{"success":false}'],
    [
      'restore completion without a body posts an empty object',
      () => markRestoreRequestCompleted('t', 'r1'),
      restoreRaw({ status: 'completed' }),
      'POST',
      '/restore-requests/r1/complete',
      '{}',
    ],
    [
      'restore respond sends the body unchanged',
      () => respondToRestoreRequest('t', 'r1', { status: 'rejected', notes: 'Neden: eski' }),
      restoreRaw({ status: 'rejected' }),
      'POST',
      '/restore-requests/r1/respond',
      '{"status":"rejected","notes":"Neden: eski"}',
    ],
  ])('%s', async (_name, call, answer, method, path, body) => {
    reply = { status: answer === undefined ? 204 : 200, body: answer };
    await call();
    expect(sent).toEqual([{ url: BASE + path, method, body, auth: 'Bearer t' }]);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ['job', () => getBackupJob('t', 'a/b?c#d'), '/backup-jobs/a%2Fb%3Fc%23d'],
    ['job runs', () => listBackupJobRuns('t', 'a/b'), '/backup-jobs/a%2Fb/runs'],
    ['restore request', () => respondToRestoreRequest('t', 'rr/1', { status: 'accepted' }), '/restore-requests/rr%2F1/respond'],
    ['restore completion', () => markRestoreRequestCompleted('t', 'x?y'), '/restore-requests/x%3Fy/complete'],
    ['notification', () => markNotificationRead('t', 'n#1/2'), '/notifications/n%231%2F2/read'],
  ])('%s id travels as one percent-encoded segment', async (_name, call, path) => {
    reply = { status: 200, body: path.startsWith('/backup-jobs/a%2Fb/runs') ? emptyList : restoreRaw() };
    await call().catch(() => undefined);
    expect(sent[0]!.url).toBe(BASE + path);
  });

  const idCalls: [string, (id: string) => Promise<unknown>][] = [
    ['job', (id) => getBackupJob('t', id)],
    ['job runs', (id) => listBackupJobRuns('t', id)],
    ['restore respond', (id) => respondToRestoreRequest('t', id, { status: 'accepted' })],
    ['restore completion', (id) => markRestoreRequestCompleted('t', id)],
    ['notification read', (id) => markNotificationRead('t', id)],
  ];
  it.each(idCalls.flatMap(([name, call]) => ['', '.', '..'].map((id) => [name, id, call] as const)))(
    '%s with the id %j is refused before any request',
    async (_name, id, call) => {
      const error = await call(id).catch((e: unknown) => e);
      expect(error).toBeInstanceOf(DesktopApiError);
      expect(error).toMatchObject({ code: 'API_INVALID_ID' });
      expect(sent).toEqual([]);
    },
  );

  it.each(['...', '.a', 'a..'])('the id %j is an ordinary segment', async (id) => {
    reply = { status: 200, body: restoreRaw() };
    await markRestoreRequestCompleted('t', id);
    expect(sent[0]!.url).toBe(`${BASE}/restore-requests/${id}/complete`);
  });
});

describe('pre-validated bodies and queries', () => {
  const job = {
    name: 'Belgeler',
    type: 'folder' as const,
    sources: [{ kind: 'folder' as const, path: '/home/a' }],
    schedule: { cron: '0 0 22 * * *' },
  };

  it('sends the validated job body: defaults filled in, unknown keys dropped', async () => {
    reply = { status: 500, body: {} };
    await createBackupJob('t', { ...job, bogus: 1 } as never).catch(() => undefined);
    expect(JSON.parse(sent[0]!.body!)).toEqual({
      ...job,
      schedule: { cron: '0 0 22 * * *', timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' },
      enabled: true,
      status: 'active',
    });
  });

  it.each<[string, () => Promise<unknown>]>([
    ['job with no sources', () => createBackupJob('t', { ...job, sources: [] })],
    ['job with 51 sources', () => createBackupJob('t', { ...job, sources: Array(51).fill(job.sources[0]) })],
    ['snapshot year 1899', () => listSnapshots('t', { document_year: 1899 })],
    ['sign-in with both codes', () => login({ email: 'a@b.co', password: 'p', totp_code: '123456', backup_code: 'abcd' })],
    ['sign-in with a bad e-mail', () => login({ email: 'a..b@c.co', password: 'p' })],
    ['master key body with an extra key', () => setAccountMasterKdf('t', { recovery_key_sealed: 'AAAA', extra: 1 } as never)],
  ])('%s fails before any request', async (_name, call) => {
    await expect(call()).rejects.toBeInstanceOf(ValidationError);
    expect(sent).toEqual([]);
  });

  it('signs in without a token and validates the answer', async () => {
    reply = { status: 200, body: { access_token: 'x' } };
    const err = await login({ email: 'demo@velmora.test', password: 'pw' }).catch((e: unknown) => e);
    expect(sent).toEqual([
      { url: `${BASE}/auth/login`, method: 'POST', body: '{"email":"demo@velmora.test","password":"pw"}', auth: undefined },
    ]);
    expect(err).toMatchObject({ code: 'API_RESPONSE_INVALID' });
  });
});

describe('answers', () => {
  const params = { version: 1, algorithm: 'argon2id', m: 65536, t: 3, p: 1 };

  it('getAccountMasterKdf gives null only for 404 with MASTER_KDF_NOT_SET', async () => {
    reply = { status: 404, body: { error: { code: 'MASTER_KDF_NOT_SET', message: 'yok' } } };
    await expect(getAccountMasterKdf('t')).resolves.toBeNull();

    reply = { status: 404, body: { error: { code: 'NOT_FOUND', message: 'yok' } } };
    await expect(getAccountMasterKdf('t')).rejects.toMatchObject({ status: 404, code: 'NOT_FOUND' });

    reply = { status: 500, body: { error: { code: 'MASTER_KDF_NOT_SET', message: 'x' } } };
    await expect(getAccountMasterKdf('t')).rejects.toBeInstanceOf(DesktopApiError);
  });

  it('getAccountMasterKdf returns the data part and refuses params with an extra key', async () => {
    reply = { status: 200, body: { data: { salt: 'c2FsdA==', params, recovery_key_sealed: 'AQ==' } } };
    await expect(getAccountMasterKdf('t')).resolves.toEqual({ salt: 'c2FsdA==', params, recovery_key_sealed: 'AQ==' });

    reply = { status: 200, body: { data: { salt: 'c2FsdA==', params: { ...params, x: 1 }, recovery_key_sealed: 'AQ==' } } };
    await expect(getAccountMasterKdf('t')).rejects.toMatchObject({ code: 'API_RESPONSE_INVALID' });
  });

  it('master-key params and upload return their data parts', async () => {
    reply = { status: 200, body: { data: { salt: 'c2FsdA==', params } } };
    await expect(getAccountMasterKdfParams('t')).resolves.toEqual({ salt: 'c2FsdA==', params });
    reply = { status: 201, body: { data: { set_at: '2026-01-01T00:00:00Z' } } };
    await expect(setAccountMasterKdf('t', { recovery_key_sealed: 'AQ==' })).resolves.toEqual({ set_at: '2026-01-01T00:00:00Z' });
  });

  it('maps the unseal status and restore requests to camelCase', async () => {
    reply = { status: 200, body: { locked: true, recent_failure_count: 5, window_minutes: 15, retry_after_seconds: 45 } };
    await expect(getMasterUnsealStatus('t')).resolves.toEqual({
      locked: true,
      recentFailureCount: 5,
      windowMinutes: 15,
      retryAfterSeconds: 45,
    });

    reply = { status: 200, body: { items: [restoreRaw({ device_id: 'dev1' })], total: 7, limit: 1, offset: 0 } };
    const list = await listRestoreRequests('t', { status: 'pending', limit: 1 });
    expect(list).toMatchObject({ total: 7, limit: 1, offset: 0 });
    expect(list.items[0]).toMatchObject({ id: 'rr/1', deviceId: 'dev1', snapshotId: 'k123', expiresAt: '2026-01-08T00:00:00.000Z' });
  });

  it('refuses a restore request whose device_id is missing rather than null', async () => {
    const { device_id: _drop, ...raw } = restoreRaw();
    reply = { status: 200, body: raw };
    await expect(respondToRestoreRequest('t', 'r1', { status: 'accepted' })).rejects.toMatchObject({
      code: 'API_RESPONSE_INVALID',
    });
  });

  it('accepts any successful answer to the calls without a record', async () => {
    reply = { status: 200, body: { whatever: [1] } };
    await expect(recordMasterUnsealAttempt('t', true)).resolves.toBeUndefined();
    await expect(listNotifications('t')).resolves.toEqual({ whatever: [1] });
  });
});
