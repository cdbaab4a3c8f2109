// The native scheduler in the real program: the four commands through the page's bridge, and a
// job firing every second that becomes a run at the development service. The program runs in
// the Turkish locale most users have, where a pattern with a capital I ("MON-FRI") must still
// be read.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { E2E_WAIT_MS } from '../harness/limits';

type Outcome = { ok: true; value: unknown } | { ok: false; message: string };

async function invokeFromPage(app: App, key: string, args: Record<string, unknown> = {}): Promise<Outcome> {
  return (await app.browser.executeAsync(
    (k: string, a: Record<string, unknown>, done: (r: unknown) => void) => {
      const ipc = (window as unknown as { __VELMORA_IPC__: { invoke: (k: string, a: unknown) => Promise<unknown> } })
        .__VELMORA_IPC__;
      ipc.invoke(k, a).then(
        (value) => done({ ok: true, value }),
        (e: unknown) => done({ ok: false, message: e instanceof Error ? e.message : String(e) }),
      );
    },
    key,
    args,
  )) as Outcome;
}

async function poll<T>(what: string, read: () => Promise<T | undefined>, timeoutMs = E2E_WAIT_MS): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

const serviceUrl = inject('devServiceUrl');

describe.skipIf(!serviceUrl)('the native scheduler', () => {
  let app: App;
  let token = '';
  let jobId = '';
  let weekdaysId = '';

  beforeAll(async () => {
    const login = await fetch(`${serviceUrl}/v1/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'demo@velmora.test', password: 'velmora-demo-2026' }),
    });
    expect(login.status).toBe(200);
    token = ((await login.json()) as { access_token: string }).access_token;
    const seeded = await fetch(`${serviceUrl}/__control/seed`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        backupJobs: [
          {
            name: 'Her saniye (e2e)',
            type: 'folder',
            sources: [{ kind: 'folder', path: '/tmp/velmora-e2e-source' }],
            schedule: { cron: '* * * * * *', timezone: 'Europe/Istanbul' },
          },
          {
            name: 'Hafta içi 22:00 (e2e)',
            type: 'folder',
            sources: [{ kind: 'folder', path: '/tmp/velmora-e2e-source' }],
            schedule: { cron: '0 0 22 * * MON-FRI', timezone: 'Europe/Istanbul' },
          },
        ],
      }),
    });
    expect(seeded.status).toBe(201);
    const created = (await seeded.json()) as { backupJobs?: { id: string }[] };
    jobId = created.backupJobs?.[0]?.id ?? '';
    weekdaysId = created.backupJobs?.[1]?.id ?? '';
    expect(jobId).not.toBe('');
    expect(weekdaysId).not.toBe('');

    // Every module logs below one prefix: warn elsewhere, debug for the whole native core.
    app = await launchApp({
      env: { LANG: 'tr_TR.UTF-8', LC_ALL: 'tr_TR.UTF-8', VELMORA_LOG: 'warn,velmora_desktop_lib=debug' },
    });
    await waitForInterface(app.browser);
  });
  afterAll(async () => {
    if (app) await invokeFromPage(app, 'scheduler_stop').catch(() => undefined);
    await app?.stop();
  });

  it('answers the four commands and reports a firing as a run', async () => {
    expect(await invokeFromPage(app, 'scheduler_status')).toEqual({
      ok: true,
      value: { running: false, job_count: 0, job_ids: [] },
    });
    expect(await invokeFromPage(app, 'scheduler_Start')).toEqual({ ok: false, message: 'Command scheduler_Start not found' });
    expect(await invokeFromPage(app, 'scheduler_sync_from_api', { apiBaseUrl: serviceUrl, accessToken: token })).toEqual({
      ok: false,
      message: 'Scheduler henüz başlatılmadı',
    });
    expect(await invokeFromPage(app, 'scheduler_start')).toEqual({ ok: true, value: null });

    const synced = await invokeFromPage(app, 'scheduler_sync_from_api', { apiBaseUrl: `${serviceUrl}/`, accessToken: token });
    expect(synced).toMatchObject({ ok: true });
    expect(synced.ok && (synced.value as number)).toBeGreaterThanOrEqual(2);
    const status = await invokeFromPage(app, 'scheduler_status');
    expect(status.ok && (status.value as { running: boolean }).running).toBe(true);
    expect(status.ok && (status.value as { job_ids: string[] }).job_ids).toEqual(expect.arrayContaining([jobId, weekdaysId]));

    // The run: created by the schedule, heartbeated, then completed (as "not performed").
    const headers = { Authorization: `Bearer ${token}` };
    type Run = { id: string; status: string; triggered_by: string; error_code: string | null };
    const run = await poll('a completed scheduled run', async () => {
      const res = await fetch(`${serviceUrl}/v1/backup-jobs/${jobId}/runs`, { headers });
      const runs = ((await res.json()) as { data: Run[] }).data;
      return runs.find((r) => r.triggered_by === 'schedule' && r.status !== 'running');
    });
    expect(run.status).toBe('failed');
    expect(run.error_code).toBe('BACKUP_NOT_PERFORMED');
    const beats = await fetch(
      `${serviceUrl}/__control/requests?method=POST&path=${encodeURIComponent(`/v1/backup-jobs/${jobId}/runs/${run.id}/heartbeat`)}`,
    );
    const heartbeats = ((await beats.json()) as { requests: { status: number | null }[] }).requests;
    expect(heartbeats.length).toBeGreaterThanOrEqual(1);

    expect(await invokeFromPage(app, 'scheduler_stop')).toEqual({ ok: true, value: null });
    const stopped = await invokeFromPage(app, 'scheduler_status');
    expect(stopped.ok && (stopped.value as { running: boolean }).running).toBe(false);
    // The token never reaches the program's log.
    expect(app.output()).not.toContain(token);
    expect(app.output()).toContain('event_consumer: run created');
    expect(app.output()).toContain('DEBUG velmora_desktop_lib::host::window: document loaded');
  });
});
