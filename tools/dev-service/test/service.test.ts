import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { listSnapshotsResponseSchema } from '@velmora/shared';
import { startDevService, type DevService } from '../src/server';
import { call, sealedRecoveryKey, signIn } from './http';
import { UNIT_WAIT_MS } from '../../../vitest.limits';

let service: DevService;
let now = Date.UTC(2026, 5, 1, 12, 0, 0);

beforeAll(async () => {
  service = await startDevService({
    port: 0,
    clock: () => now,
    settings: { tokenTtlSeconds: 3600, unsealMaxFailures: 3, unsealWindowMinutes: 15, unsealLockSeconds: 120 },
  });
});
afterAll(() => service.close());
afterEach(async () => {
  await call(service, 'POST', '/__control/reset');
});

const envelopeShape = (code: string) => ({
  error: expect.objectContaining({ code, message: expect.any(String), request_id: expect.any(String), timestamp: expect.any(String) }),
});

describe('sign-in and master key', () => {
  it('runs the first-use round trip: sign in, no key, params, upload, read back, refuse a second upload', async () => {
    const login = await call(service, 'POST', '/v1/auth/login', {
      body: { email: service.credentials.email, password: service.credentials.password },
    });
    expect(login.status).toBe(200);
    expect(login.json).toMatchObject({ expires_in: 3600, is_admin: false, user: { email: service.credentials.email } });
    const token = login.json.access_token;

    const missing = await call(service, 'GET', '/v1/accounts/me/master-kdf', { token });
    expect(missing.status).toBe(404);
    expect(missing.json).toMatchObject(envelopeShape('MASTER_KDF_NOT_SET'));

    const params = await call(service, 'GET', '/v1/accounts/me/master-kdf-params', { token });
    expect(params.status).toBe(200);
    expect(Buffer.from(params.json.data.salt, 'base64')).toHaveLength(16);
    expect(params.json.data.params).toEqual({ version: 1, algorithm: 'argon2id', m: 65536, t: 3, p: 1 });

    const sealed = sealedRecoveryKey();
    const set = await call(service, 'POST', '/v1/accounts/me/master-kdf', { token, body: { recovery_key_sealed: sealed } });
    expect(set.status).toBe(201);
    expect(set.json.data.set_at).toBe(new Date(now).toISOString());

    const record = await call(service, 'GET', '/v1/accounts/me/master-kdf', { token });
    expect(record.json).toEqual({ data: { salt: params.json.data.salt, params: params.json.data.params, recovery_key_sealed: sealed } });

    const again = await call(service, 'POST', '/v1/accounts/me/master-kdf', { token, body: { recovery_key_sealed: sealed } });
    expect(again.status).toBe(409);
    expect(again.json).toMatchObject(envelopeShape('MASTER_KDF_ALREADY_SET'));
  });

  it.each([
    ['no code', {}, 401, 'AUTH_2FA_REQUIRED'],
    ['a wrong code', { totp_code: '000000' }, 401, 'AUTH_2FA_INVALID'],
    ['the right code', { totp_code: 'RIGHT' }, 200, undefined],
  ])('two-factor account with %s', async (_name, extra, status, code) => {
    const c = service.credentials;
    const body = { email: c.twoFactorEmail, password: c.twoFactorPassword, ...extra };
    if ((body as { totp_code?: string }).totp_code === 'RIGHT') (body as { totp_code?: string }).totp_code = c.totpCode;
    const res = await call(service, 'POST', '/v1/auth/login', { body });
    expect(res.status).toBe(status);
    if (code) expect(res.json.error.code).toBe(code);
    else expect(res.json.user.totp_enabled).toBe(true);
  });

  it('refuses a wrong password without telling which part was wrong', async () => {
    const wrongPassword = await call(service, 'POST', '/v1/auth/login', {
      body: { email: service.credentials.email, password: 'nope' },
    });
    const unknownUser = await call(service, 'POST', '/v1/auth/login', { body: { email: 'x@velmora.test', password: 'nope' } });
    expect([wrongPassword.status, unknownUser.status]).toEqual([401, 401]);
    expect(wrongPassword.json.error.code).toBe(unknownUser.json.error.code);
  });
});

describe('request checks', () => {
  it.each<[string, string, string, unknown]>([
    ['sign-in with a bad e-mail', 'POST', '/v1/auth/login', { email: 'a..b@x.co', password: 'p' }],
    ['sign-in with both codes', 'POST', '/v1/auth/login', { email: 'a@b.co', password: 'p', totp_code: '123456', backup_code: 'abcd' }],
    ['master key with an extra key', 'POST', '/v1/accounts/me/master-kdf', { recovery_key_sealed: sealedRecoveryKey(), x: 1 }],
    ['master key that is not base64', 'POST', '/v1/accounts/me/master-kdf', { recovery_key_sealed: 'not base64!' }],
    ['master key of the wrong length', 'POST', '/v1/accounts/me/master-kdf', { recovery_key_sealed: 'AQID' }],
    ['unseal attempt without success', 'POST', '/v1/accounts/me/master-unseal/attempt', { ok: true }],
    ['job without sources', 'POST', '/v1/backup-jobs', { name: 'x', type: 'folder', sources: [], schedule: { cron: '0 0 1 * * *' } }],
    ['job list with a limit of 201', 'GET', '/v1/backup-jobs?limit=201', undefined],
    ['snapshot list for 1899', 'GET', '/v1/snapshots?document_year=1899', undefined],
    ['restore list with an unknown status', 'GET', '/v1/restore-requests?status=done', undefined],
  ])('%s → 400 with the envelope', async (_name, method, path, body) => {
    const token = await signIn(service);
    const res = await call(service, method, path, { token, body });
    expect(res.status).toBe(400);
    expect(res.json).toMatchObject(envelopeShape('VALIDATION_ERROR'));
    expect(res.json.error.details.issues.length).toBeGreaterThan(0);
  });

  it('answers a body that is not JSON with INVALID_JSON', async () => {
    const res = await call(service, 'POST', '/v1/auth/login', { body: '{"email":' });
    expect(res.status).toBe(400);
    expect(res.json.error.code).toBe('INVALID_JSON');
  });

  it.each([
    ['no header', undefined, 'AUTH_UNAUTHORIZED'],
    ['an unknown token', 'Bearer abc', 'AUTH_UNAUTHORIZED'],
    ['another scheme', 'Basic abc', 'AUTH_UNAUTHORIZED'],
  ])('refuses %s with 401', async (_name, authorization, code) => {
    const res = await call(service, 'GET', '/v1/backup-jobs', { headers: authorization ? { Authorization: authorization } : {} });
    expect(res.status).toBe(401);
    expect(res.json.error.code).toBe(code);
  });

  it('lets a token expire after its lifetime', async () => {
    const token = await signIn(service);
    expect((await call(service, 'GET', '/v1/backup-jobs', { token })).status).toBe(200);
    now += 3_600_000;
    const res = await call(service, 'GET', '/v1/backup-jobs', { token });
    expect(res.status).toBe(401);
    expect(res.json.error.code).toBe('AUTH_TOKEN_EXPIRED');
  });

  it('keeps accounts apart', async () => {
    const c = service.credentials;
    const other = await call(service, 'POST', '/v1/auth/login', {
      body: { email: c.twoFactorEmail, password: c.twoFactorPassword, totp_code: c.totpCode },
    });
    const job = [...service.state.jobs.values()][0]!;
    const res = await call(service, 'GET', `/v1/backup-jobs/${job.id}`, { token: other.json.access_token });
    expect(res.status).toBe(404);
    expect((await call(service, 'GET', '/v1/backup-jobs', { token: other.json.access_token })).json.total).toBe(0);
  });

  it('answers unknown paths with 404 and wrong methods with 405', async () => {
    expect((await call(service, 'GET', '/v1/nothing')).status).toBe(404);
    expect((await call(service, 'DELETE', '/v1/health')).status).toBe(405);
  });
});

describe('unseal lock-out', () => {
  it('locks after the failures in the window, says for how long, and lets go afterwards', async () => {
    const token = await signIn(service);
    const attempt = (success: boolean) =>
      call(service, 'POST', '/v1/accounts/me/master-unseal/attempt', { token, body: { success } });
    const status = async () => (await call(service, 'GET', '/v1/accounts/me/master-unseal/status', { token })).json;

    expect((await attempt(false)).status).toBe(204);
    expect((await attempt(false)).status).toBe(204);
    expect(await status()).toEqual({ locked: false, recent_failure_count: 2, window_minutes: 15, retry_after_seconds: null });

    const third = await attempt(false);
    expect(third.status).toBe(423);
    expect(third.json).toMatchObject(envelopeShape('MASTER_UNSEAL_LOCKED'));
    expect(third.json.error.details).toEqual({ retry_after_seconds: 120 });

    now += 45_000;
    expect(await status()).toMatchObject({ locked: true, retry_after_seconds: 75 });
    // While locked even a correct password's report is refused.
    expect((await attempt(true)).status).toBe(423);

    now += 75_000;
    expect(await status()).toEqual({ locked: false, recent_failure_count: 0, window_minutes: 15, retry_after_seconds: null });
    expect((await attempt(true)).status).toBe(204);
  });

  it('forgets failures that left the window and clears them on success', async () => {
    const token = await signIn(service);
    const attempt = (success: boolean) =>
      call(service, 'POST', '/v1/accounts/me/master-unseal/attempt', { token, body: { success } });
    await attempt(false);
    await attempt(false);
    now += 15 * 60_000 + 1;
    expect((await attempt(false)).status).toBe(204);
    await attempt(true);
    await attempt(false);
    expect((await attempt(false)).status).toBe(204);
  });
});

describe('restore requests', () => {
  async function seeded(token: string) {
    const list = await call(service, 'GET', '/v1/restore-requests?status=pending&limit=1', { token });
    return list;
  }

  it('counts every match in total while items holds at most limit', async () => {
    const token = await signIn(service);
    const res = await seeded(token);
    expect(res.status).toBe(200);
    expect(res.json).toMatchObject({ total: 2, limit: 1, offset: 0 });
    expect(res.json.items).toHaveLength(1);
  });

  it('moves pending → accepted → completed and refuses every other transition with 409', async () => {
    const token = await signIn(service);
    const seed = await call(service, 'POST', '/__control/seed', { body: { restoreRequests: [{ id: 'rr/odd?id', snapshot_id: 'k1' }] } });
    expect(seed.status).toBe(201);
    const path = `/v1/restore-requests/${encodeURIComponent('rr/odd?id')}`;

    expect((await call(service, 'POST', `${path}/complete`, { token, body: {} })).status).toBe(409);
    const accepted = await call(service, 'POST', `${path}/respond`, { token, body: { status: 'accepted', notes: null } });
    expect(accepted.status).toBe(200);
    expect(accepted.json).toMatchObject({ id: 'rr/odd?id', status: 'accepted', responded_at: expect.any(String) });
    const twice = await call(service, 'POST', `${path}/respond`, { token, body: { status: 'rejected' } });
    expect(twice.status).toBe(409);
    expect(twice.json.error.code).toBe('RESTORE_REQUEST_INVALID_TRANSITION');
    const done = await call(service, 'POST', `${path}/complete`, { token, body: { target_dir: '/tmp/x', duration_ms: 1200 } });
    expect(done.json).toMatchObject({ status: 'completed', completed_at: expect.any(String) });
    expect((await call(service, 'POST', `${path}/complete`, { token, body: {} })).status).toBe(409);
    expect((await call(service, 'POST', '/v1/restore-requests/nope/respond', { token, body: { status: 'accepted' } })).status).toBe(404);
  });

  it.each([
    { name: 'an answer with a note', answer: { status: 'accepted', notes: 'Onaylandı' }, response: 'Onaylandı' },
    { name: 'an answer without one', answer: { status: 'rejected' }, response: null },
  ])('keeps the requester\'s note across $name', async ({ answer, response }) => {
    const token = await signIn(service);
    await call(service, 'POST', '/__control/seed', { body: { restoreRequests: [{ id: 'n1', snapshot_id: 'k1', notes: 'Mart bordrosu lazım' }] } });
    const res = await call(service, 'POST', '/v1/restore-requests/n1/respond', { token, body: answer });
    expect(res.status).toBe(200);
    expect(res.json).toMatchObject({ notes: 'Mart bordrosu lazım', response_notes: response, status: answer.status });
    const list = await call(service, 'GET', '/v1/restore-requests', { token });
    expect(list.json.items[0]).toMatchObject({ notes: 'Mart bordrosu lazım', response_notes: response });
  });

  it('counts the text limits in UTF-16 units', async () => {
    const token = await signIn(service);
    const emoji = '\u{1F600}'; // one code point, two UTF-16 units
    await call(service, 'POST', '/__control/seed', {
      body: { restoreRequests: [{ id: 'r1', snapshot_id: 'k1' }, { id: 'r2', snapshot_id: 'k1' }] },
    });
    const respond = (id: string, notes: string) =>
      call(service, 'POST', `/v1/restore-requests/${id}/respond`, { token, body: { status: 'accepted', notes } });
    const complete = (id: string, target: string) =>
      call(service, 'POST', `/v1/restore-requests/${id}/complete`, { token, body: { target_dir: target } });
    // 251 code points, 502 units: over the 500 allowed.
    expect((await respond('r1', emoji.repeat(251))).status).toBe(400);
    expect((await respond('r1', emoji.repeat(250))).status).toBe(200);
    expect((await complete('r1', '/' + emoji.repeat(2048))).status).toBe(400);
    expect((await complete('r1', emoji.repeat(2048))).status).toBe(200);
    expect((await respond('r2', 'ş'.repeat(500))).status).toBe(200);
  });

  it('lets a pending request expire', async () => {
    const token = await signIn(service);
    await call(service, 'POST', '/__control/seed', {
      body: { restoreRequests: [{ id: 'old', snapshot_id: 'k1', expires_at: new Date(now - 1).toISOString() }] },
    });
    const res = await call(service, 'POST', '/v1/restore-requests/old/respond', { token, body: { status: 'accepted' } });
    expect(res.status).toBe(409);
    expect(res.json.error.details).toEqual({ from: 'expired', to: 'accepted' });
  });
});

describe('what the desktop scheduler calls', () => {
  it('lists enabled jobs, creates a run, keeps it alive and completes it with the exact bodies it sends', async () => {
    const token = await signIn(service);
    const list = await call(service, 'GET', '/v1/backup-jobs?enabled=true&limit=200', { token });
    expect(list.status).toBe(200);
    expect(list.json.data.every((j: { enabled: boolean }) => j.enabled)).toBe(true);
    expect(list.json.total).toBe(list.json.data.length);
    const job = list.json.data[0];
    const before = job.run_count_total;

    const post = (path: string, text: string) =>
      call(service, 'POST', `/v1/backup-jobs/${job.id}${path}`, { token, body: text });
    const created = await post('/run', '{"triggeredBy":"schedule"}');
    expect(created.status).toBe(201);
    expect(created.json).toMatchObject({ job_id: job.id, triggered_by: 'schedule', status: 'running' });
    const runId = created.json.id;

    expect((await post(`/runs/${runId}/heartbeat`, '{}')).status).toBe(200);
    expect((await post(`/runs/${runId}/complete`, '{"status":"ok","durationSec":5}')).status).toBe(400);
    // The record requires the duration; the service does not make one up.
    const withoutDuration = await post(`/runs/${runId}/complete`, '{"status":"success"}');
    expect(withoutDuration.status).toBe(400);
    expect(withoutDuration.json.error.code).toBe('VALIDATION_ERROR');
    expect(JSON.stringify(withoutDuration.json.error.details)).toContain('durationSec');
    now += 5_000;
    const completed = await post(
      `/runs/${runId}/complete`,
      '{"status":"failed","durationSec":5,"bytesProcessed":"0","bytesUploaded":"0","fileCount":0,' +
        '"errorCode":"BACKUP_NOT_PERFORMED","errorMessage":"no backup"}',
    );
    expect(completed.status).toBe(200);
    expect(completed.json).toMatchObject({
      status: 'failed',
      duration_sec: 5,
      bytes_processed: '0',
      file_count: 0,
      error_code: 'BACKUP_NOT_PERFORMED',
    });

    const after = await call(service, 'GET', `/v1/backup-jobs/${job.id}`, { token });
    expect(after.json).toMatchObject({ run_count_total: before + 1, last_run_status: 'failed' });
    expect((await post(`/runs/${runId}/complete`, '{"status":"success","durationSec":1}')).status).toBe(409);
    expect((await post(`/runs/${runId}/heartbeat`, '{}')).status).toBe(409);
  });

  it('keeps a run id of another job out', async () => {
    const token = await signIn(service);
    const [a, b] = [...service.state.jobs.values()];
    const run = await call(service, 'POST', `/v1/backup-jobs/${a!.id}/run`, { token, body: { triggeredBy: 'manual' } });
    const res = await call(service, 'POST', `/v1/backup-jobs/${b!.id}/runs/${run.json.id}/heartbeat`, { token, body: {} });
    expect(res.status).toBe(404);
  });
});

describe('CORS', () => {
  it.each(['velmora://localhost', 'http://127.0.0.1:1420'])('admits %s, with Authorization and Content-Type', async (origin) => {
    const pre = await call(service, 'OPTIONS', '/v1/backup-jobs', {
      headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization,content-type' },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get('access-control-allow-origin')).toBe(origin);
    expect(pre.headers.get('access-control-allow-headers')).toMatch(/Authorization.*Content-Type/);
    const res = await call(service, 'GET', '/v1/health', { headers: { Origin: origin } });
    expect(res.headers.get('access-control-allow-origin')).toBe(origin);
  });

  it('grants nothing to another origin', async () => {
    const pre = await call(service, 'OPTIONS', '/v1/backup-jobs', {
      headers: { Origin: 'https://evil.test', 'Access-Control-Request-Method': 'GET' },
    });
    expect(pre.headers.get('access-control-allow-origin')).toBeNull();
    const res = await call(service, 'GET', '/v1/health', { headers: { Origin: 'https://evil.test' } });
    expect(res.headers.get('access-control-allow-origin')).toBeNull();
  });
});

describe('control API', () => {
  it.each<[string, Record<string, unknown>, number, (text: string) => void]>([
    ['a status with the envelope', { status: 503 }, 503, (t) => expect(JSON.parse(t).error.code).toBe('INJECTED_FAULT')],
    ['a malformed body', { status: 200, body: 'malformed' }, 200, (t) => expect(() => JSON.parse(t)).toThrow()],
    ['an empty body', { status: 500, body: 'empty' }, 500, (t) => expect(t).toBe('')],
    ['an HTML page', { status: 502, body: 'html' }, 502, (t) => expect(t).toMatch(/^<!doctype html>/)],
    ['any JSON', { status: 400, json: { error: { code: 'X', message: 'm', details: [1] } } }, 400, (t) => expect(JSON.parse(t).error.details).toEqual([1])],
  ])('injects %s for the next N requests of a path, then answers normally', async (_name, fault, status, check) => {
    await call(service, 'POST', '/__control/faults', { body: { path: '/v1/health', count: 2, ...fault } });
    for (let i = 0; i < 2; i++) {
      const res = await call(service, 'GET', '/v1/health');
      expect(res.status).toBe(status);
      check(res.text);
    }
    expect((await call(service, 'GET', '/v1/health')).json).toEqual({ status: 'ok' });
  });

  it('injects a body that is not UTF-8', async () => {
    await call(service, 'POST', '/__control/faults', { body: { path: '/v1/health', status: 500, body: 'non-utf8' } });
    const res = await fetch(`${service.origin}/v1/health`);
    expect(Buffer.from(await res.arrayBuffer())[0]).toBe(0xff);
  });

  it('delays an answer and matches the method when one is given', async () => {
    await call(service, 'POST', '/__control/faults', { body: { path: '/v1/health', method: 'GET', delayMs: 150 } });
    const started = performance.now();
    expect((await call(service, 'GET', '/v1/health')).status).toBe(200);
    expect(performance.now() - started).toBeGreaterThanOrEqual(140);
  });

  it('holds an answer until the faults are cleared', async () => {
    await call(service, 'POST', '/__control/faults', { body: { path: '/v1/health', hold: true } });
    let answered = false;
    const held = call(service, 'GET', '/v1/health').then((res) => ((answered = true), res));
    await vi.waitFor(async () => expect((await call(service, 'GET', '/__control/requests?path=/v1/health')).json.requests).toHaveLength(1), {
      timeout: UNIT_WAIT_MS,
    });
    // Another request of the path passes: the fault held one.
    expect((await call(service, 'GET', '/v1/health')).status).toBe(200);
    expect(answered).toBe(false);
    await call(service, 'DELETE', '/__control/faults');
    expect((await held).json).toEqual({ status: 'ok' });
  });

  it('records requests with the token and secrets masked', async () => {
    const token = await signIn(service);
    await call(service, 'GET', '/v1/backup-jobs?search=a+b&limit=5', { token });
    const all = (await call(service, 'GET', '/__control/requests')).json.requests;
    expect(all.map((r: { path: string }) => r.path)).toEqual(['/v1/auth/login', '/v1/backup-jobs']);
    expect(all[0].body).toEqual({ email: service.credentials.email, password: '[redacted]' });
    expect(all[0].status).toBe(200);
    expect(all[1]).toMatchObject({ method: 'GET', rawQuery: 'search=a+b&limit=5', query: { search: 'a b', limit: '5' } });
    expect(all[1].headers.authorization).toBe('Bearer [redacted]');
    expect(JSON.stringify(all)).not.toContain(token);
    expect(JSON.stringify(all)).not.toContain(service.credentials.password);

    const filtered = (await call(service, 'GET', '/__control/requests?path=/v1/auth/login')).json.requests;
    expect(filtered).toHaveLength(1);
  });

  it.each([
    ['scheme and credential', 'Bearer tok-123', 'Bearer [redacted]'],
    ['lower-case scheme, several spaces', 'bearer   tok-123', 'bearer [redacted]'],
    ['tab between', 'Basic\tdXNlcjpwYXNz', 'Basic [redacted]'],
    ['credential alone', 'tok-123', '[redacted]'],
    ['credential with an equals sign', 'tok=123 more', '[redacted]'],
    ['scheme alone', 'Bearer', '[redacted]'],
  ])('masks the Authorization header given as %s', async (_name, value, masked) => {
    await call(service, 'GET', '/v1/health', { headers: { Authorization: value } });
    const [recorded] = (await call(service, 'GET', '/__control/requests?path=/v1/health')).json.requests;
    expect(recorded.headers.authorization).toBe(masked);
    expect(JSON.stringify(recorded)).not.toContain('tok');
    expect(JSON.stringify(recorded)).not.toContain('dXNlcjpwYXNz');
  });

  it('resets state, faults and the request log', async () => {
    const token = await signIn(service);
    await call(service, 'POST', '/v1/accounts/me/master-kdf', { token, body: { recovery_key_sealed: sealedRecoveryKey() } });
    await call(service, 'POST', '/__control/faults', { body: { path: '/v1/health', status: 500 } });
    await call(service, 'POST', '/__control/reset', { body: { data: false } });
    expect((await call(service, 'GET', '/v1/health')).status).toBe(200);
    expect((await call(service, 'GET', '/v1/backup-jobs', { token })).status).toBe(401);
    const fresh = await signIn(service);
    expect((await call(service, 'GET', '/v1/accounts/me/master-kdf', { token: fresh })).status).toBe(404);
    expect((await call(service, 'GET', '/v1/backup-jobs', { token: fresh })).json.total).toBe(0);
    const log = (await call(service, 'GET', '/__control/requests')).json.requests.map((r: { path: string }) => r.path);
    expect(log).toEqual(['/v1/health', '/v1/backup-jobs', '/v1/auth/login', '/v1/accounts/me/master-kdf', '/v1/backup-jobs']);
  });

  it('refuses requests from a web page', async () => {
    const res = await call(service, 'POST', '/__control/reset', { headers: { Origin: 'https://evil.test' }, body: 'x' });
    expect(res.status).toBe(403);
  });

  it('seeds snapshot records that the interface reads back, for the named account only', async () => {
    await call(service, 'POST', '/__control/reset', { body: { data: false } });
    const seeded = await call(service, 'POST', '/__control/seed', {
      body: { snapshots: [{ kopia_snapshot_id: 'k0123abcd', source_path: '/home/ofis/Bordro', document_year: 2025, size: '4096' }] },
    });
    expect(seeded.status).toBe(201);
    const token = await signIn(service);
    const list = await call(service, 'GET', '/v1/snapshots?document_year=2025', { token });
    expect(listSnapshotsResponseSchema.parse(list.json).data).toEqual([
      expect.objectContaining({ kopia_snapshot_id: 'k0123abcd', source_path: '/home/ofis/Bordro', size_compressed: '4096', status: 'active' }),
    ]);
    const other = await call(service, 'POST', '/__control/seed', {
      body: { accounts: [{ email: 'ikinci@velmora.test', password: 'ikinci-parola-1' }] },
    });
    expect(other.status).toBe(201);
    const otherToken = (await call(service, 'POST', '/v1/auth/login', { body: { email: 'ikinci@velmora.test', password: 'ikinci-parola-1' } })).json
      .access_token;
    expect((await call(service, 'GET', '/v1/snapshots', { token: otherToken })).json.data).toEqual([]);
    expect((await call(service, 'POST', '/__control/seed', { body: { snapshots: [{ source_path: '/x' }] } })).status).toBe(400);
  });

  it('refuses a malformed control body with 400', async () => {
    expect((await call(service, 'POST', '/__control/faults', { body: { status: 500 } })).status).toBe(400);
  });
});
