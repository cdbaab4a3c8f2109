import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { ValidationError } from '@velmora/shared';
import { startDevService, type DevService } from '../src/server';
import { call, sealedRecoveryKey } from './http';

// The interface's own client, pointed at a service on a free port.
type Api = typeof import('../../../apps/desktop/src/lib/api');
let api: Api;
let service: DevService;

beforeAll(async () => {
  service = await startDevService({ port: 0, settings: { unsealMaxFailures: 2 } });
  vi.stubEnv('VITE_API_BASE_URL', service.baseUrl);
  api = await import('../../../apps/desktop/src/lib/api');
});
afterAll(async () => {
  vi.unstubAllEnvs();
  await service.close();
});

describe('the interface client against the dev-service', () => {
  it('signs in, sets up and reads back the master key, and reports unseal attempts until the lock', async () => {
    const c = service.credentials;
    const session = await api.login({ email: c.email, password: c.password });
    const token = session.access_token;
    expect(session.account.id).toMatch(/^acc_/);

    expect(await api.getAccountMasterKdf(token)).toBeNull();
    const { salt, params } = await api.getAccountMasterKdfParams(token);
    const sealed = sealedRecoveryKey();
    const { set_at } = await api.setAccountMasterKdf(token, { recovery_key_sealed: sealed });
    expect(Date.parse(set_at)).not.toBeNaN();
    expect(await api.getAccountMasterKdf(token)).toEqual({ salt, params, recovery_key_sealed: sealed });
    await expect(api.setAccountMasterKdf(token, { recovery_key_sealed: sealed })).rejects.toMatchObject({
      name: 'DesktopApiError',
      status: 409,
      code: 'MASTER_KDF_ALREADY_SET',
    });

    await api.recordMasterUnsealAttempt(token, false);
    expect(await api.getMasterUnsealStatus(token)).toEqual({
      locked: false,
      recentFailureCount: 1,
      windowMinutes: 15,
      retryAfterSeconds: null,
    });
    const locked = await api.recordMasterUnsealAttempt(token, false).catch((e: unknown) => e);
    expect(locked).toBeInstanceOf(api.DesktopApiError);
    expect(locked).toMatchObject({ status: 423, code: 'MASTER_UNSEAL_LOCKED', details: { retry_after_seconds: 300 } });
    expect(await api.getMasterUnsealStatus(token)).toMatchObject({ locked: true, retryAfterSeconds: 300 });
  });

  it('asks for the two-factor code with AUTH_2FA_REQUIRED and signs in with it', async () => {
    const c = service.credentials;
    await expect(api.login({ email: c.twoFactorEmail, password: c.twoFactorPassword })).rejects.toMatchObject({
      code: 'AUTH_2FA_REQUIRED',
    });
    const ok = await api.login({ email: c.twoFactorEmail, password: c.twoFactorPassword, totp_code: c.totpCode });
    expect(ok.user.totp_enabled).toBe(true);
  });

  it('creates and lists jobs and runs, lists snapshots, and answers restore requests', async () => {
    const { access_token: token } = await api.login({ email: service.credentials.email, password: service.credentials.password });

    const created = await api.createBackupJob(token, {
      name: 'Yeni iş two words',
      type: 'folder',
      sources: [{ kind: 'folder', path: '/home/demo/Masaüstü' }],
      schedule: { cron: '0 15 21 * * *' },
      bandwidth: {},
    });
    expect(created).toMatchObject({
      enabled: true,
      status: 'active',
      schedule: { timezone: 'Europe/Istanbul', missedPolicy: 'run_on_startup' },
      bandwidth: { officeMbps: 0, afterHoursMbps: 0 },
    });
    const found = await api.listBackupJobs(token, { search: 'two words', limit: 50 });
    if (!created) throw new Error('the created job failed its check');
    expect(found.data.map((j) => j.id)).toEqual([created.id]);
    expect(await api.getBackupJob(token, created.id)).toEqual(created);
    await expect(api.getBackupJob(token, 'no/such?job')).rejects.toMatchObject({ status: 404 });

    const dashboardRuns = await api.listAccountBackupJobRuns(token, { limit: 200 });
    expect(dashboardRuns.total).toBeGreaterThan(0);
    const first = dashboardRuns.data[0]!;
    const jobRuns = await api.listBackupJobRuns(token, first.job_id, { limit: 50, from: new Date(0) });
    expect(jobRuns.data.every((r) => r.job_id === first.job_id)).toBe(true);

    const all = await api.listSnapshots(token);
    const year = all.data[0]!.document_year!;
    const ofYear = await api.listSnapshots(token, { document_year: year, limit: 50 });
    expect(ofYear.data.length).toBeGreaterThan(0);
    expect(ofYear.data.every((s) => s.document_year === year)).toBe(true);
    await expect(api.listSnapshots(token, { document_year: 1899 })).rejects.toBeInstanceOf(ValidationError);

    const pending = await api.listRestoreRequests(token, { status: 'pending', limit: 100 });
    expect(pending.total).toBeGreaterThan(0);
    const request = pending.items[0]!;
    const accepted = await api.respondToRestoreRequest(token, request.id, { status: 'accepted', notes: null });
    expect(accepted).toMatchObject({ id: request.id, status: 'accepted' });
    await expect(api.respondToRestoreRequest(token, request.id, { status: 'rejected' })).rejects.toMatchObject({
      status: 409,
    });
    const completed = await api.markRestoreRequestCompleted(token, request.id, { target_dir: '/tmp/geri', duration_ms: 1500 });
    expect(completed.status).toBe('completed');
    expect((await api.listRestoreRequests(token, { status: 'pending', limit: 1 })).total).toBe(pending.total - 1);
  });

  it('reads and marks notifications', async () => {
    const { access_token: token } = await api.login({ email: service.credentials.email, password: service.credentials.password });
    const feed = await api.listNotifications(token, { limit: 20, onlyUnread: true });
    expect(feed.unread_count).toBe(feed.data.length);
    await api.markNotificationRead(token, feed.data[0]!.id);
    expect((await api.listNotifications(token, { limit: 20, onlyUnread: true })).unread_count).toBe(feed.unread_count - 1);
  });

  it('turns injected faults into the errors the pages handle', async () => {
    const { access_token: token } = await api.login({ email: service.credentials.email, password: service.credentials.password });
    const fault = (body: Record<string, unknown>) =>
      call(service, 'POST', '/__control/faults', { body: { path: '/v1/backup-jobs', ...body } });

    await fault({ status: 502, body: 'html' });
    // An error page that is not JSON reads as its status line, never as a parser message.
    await expect(api.listBackupJobs(token)).rejects.toMatchObject({ code: 'API_UNKNOWN_ERROR', message: 'HTTP 502 Bad Gateway' });
    await fault({ status: 503, body: 'empty' });
    await expect(api.listBackupJobs(token)).rejects.toMatchObject({ code: 'API_UNKNOWN_ERROR', message: 'HTTP 503 Service Unavailable' });
    await fault({ status: 200, json: { data: 'nope', total: 0 } });
    await expect(api.listBackupJobs(token)).rejects.toMatchObject({ code: 'API_RESPONSE_INVALID', status: 200 });
    await expect(api.listBackupJobs('')).rejects.toMatchObject({ status: 401, code: 'AUTH_UNAUTHORIZED' });

    const sent = (await call(service, 'GET', '/__control/requests?path=/v1/backup-jobs')).json.requests;
    expect(sent.at(-1).headers.authorization).toBeUndefined();
    expect(sent.at(-2).headers['content-type']).toBe('application/json');
  });
});
