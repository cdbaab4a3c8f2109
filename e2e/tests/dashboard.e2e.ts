// The dashboard in the real program: its figures, alarm banner and latest runs read what the
// development service holds, scheduler runs that performed no backup included; when the run
// list cannot be loaded the page says so instead of reading as an account with no runs.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { DEV_SERVICE_URL } from '../harness/global-setup';
import { click, completeSetup, control, DEMO, receivedRequests, signInAndUnlock, type, waitText } from '../harness/ui';

const MASTER = 'yesil-cay-demlik-7';
const NOT_PERFORMED = 'Zamanlanmış çalıştırma yedekleme yapmadı';
const RUNS_PATH = '/v1/backup-jobs/account/runs';

type Job = { id: string; name: string; enabled: boolean; status: string };
type Run = { job_id: string; status: string; started_at: string; bytes_uploaded: string | null; error_code: string | null; error_message: string | null };

async function api(path: string, token: string, body?: unknown): Promise<any> {
  const res = await fetch(`${DEV_SERVICE_URL}/v1${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  expect(res.ok, `${path}: ${res.status}`).toBe(true);
  return res.json();
}

async function serviceToken(): Promise<string> {
  const res = await fetch(`${DEV_SERVICE_URL}/v1/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(DEMO),
  });
  return ((await res.json()) as { access_token: string }).access_token;
}

/** Two firings of the program's scheduler as the service records them: created, then failed as not performed. */
async function reportNotPerformedRuns(token: string, jobId: string) {
  for (let i = 0; i < 2; i++) {
    const created = await api(`/backup-jobs/${jobId}/run`, token, { triggeredBy: 'schedule' });
    await api(`/backup-jobs/${jobId}/runs/${created.id}/complete`, token, {
      status: 'failed',
      durationSec: 5,
      errorCode: 'BACKUP_NOT_PERFORMED',
      errorMessage: NOT_PERFORMED,
    });
  }
}

async function shown(app: App, testId: string): Promise<string> {
  return (await app.browser.execute(
    (id: string) => (document.querySelector(`[data-testid="${id}"]`) as HTMLElement | null)?.innerText ?? '',
    testId,
  )) as string;
}

async function recentRows(app: App): Promise<string[]> {
  return (await app.browser.execute(() =>
    [...document.querySelectorAll('[data-testid="dashboard-recent"] li')].map((li) => (li as HTMLElement).innerText.replace(/\s+/g, ' ').trim()),
  )) as string[];
}

function mib(bytes: number): string {
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

describe('dashboard', () => {
  let app: App | undefined;
  let token = '';

  beforeAll(async () => {
    await control('POST', 'reset', { data: true });
    token = await serviceToken();
    const jobs = (await api('/backup-jobs', token)).data as Job[];
    const documents = jobs.find((j) => j.enabled)!;
    await reportNotPerformedRuns(token, documents.id);
    await control('DELETE', 'requests');
  });
  afterAll(async () => {
    await control('DELETE', 'faults');
    await app?.stop();
  });

  it('shows the account as the service holds it', async () => {
    app = await launchApp();
    await waitForInterface(app.browser);
    // Turkish, as most users have it; the tour would cover the page (it has its own tests).
    await app.browser.execute(() => {
      window.localStorage.setItem('velmora.locale', 'tr');
      window.localStorage.setItem('velmora:tour:completed', '1');
      window.location.reload();
    });
    await waitForInterface(app.browser);
    await app.browser.waitUntil(async () => (await app!.browser.execute(() => document.documentElement.lang)) === 'tr');
    await completeSetup(app, MASTER);
    await waitText(app, 'görev dikkat istiyor');

    const jobs = (await api('/backup-jobs?limit=100', token)).data as Job[];
    const runs = (await api('/backup-jobs/account/runs?limit=200', token)).data as Run[];
    const name = new Map(jobs.map((j) => [j.id, j.name]));
    const since24h = Date.now() - 86_400_000;
    const active = jobs.filter((j) => j.enabled && j.status === 'active').length;
    const successes24h = runs.filter((r) => r.status === 'success' && Date.parse(r.started_at) > since24h).length;
    const alarms = runs.filter((r) => ['failed', 'warning'].includes(r.status) && Date.parse(r.started_at) >= since24h);
    const uploaded = runs.reduce((sum, r) => sum + Number(r.bytes_uploaded ?? 0), 0);
    expect(alarms).toHaveLength(2);

    expect(await shown(app, 'dashboard-summary')).toBe(`${active} aktif görev · son 24 saatte ${successes24h} başarılı yedek`);
    const kpis = await shown(app, 'dashboard-kpis');
    expect(kpis).toContain(String(active));
    expect(kpis).toContain(mib(uploaded));

    const banner = await shown(app, 'dashboard-alarms');
    expect(banner).toContain('2 görev dikkat istiyor');
    expect(banner).toContain(`${name.get(alarms[0]!.job_id)} başarısız: ${NOT_PERFORMED}`);
    expect(await app.browser.$('[data-testid="hint-dashboard-empty-welcome"]').isExisting()).toBe(false);

    const newest = [...runs].sort((a, b) => (a.started_at < b.started_at ? 1 : -1)).slice(0, 8);
    const expected = newest.map((r) => {
      const outcome =
        r.status === 'failed'
          ? ` başarısız (${r.error_code})`
          : r.status === 'warning'
            ? ' uyarı verdi'
            : r.status === 'success' && r.bytes_uploaded
              ? ` — ${mib(Number(r.bytes_uploaded))}`
              : '';
      return `${name.get(r.job_id)}${outcome}`;
    });
    const rows = await recentRows(app);
    expect(rows.map((row) => row.replace(/^\d\d:\d\d /, ''))).toEqual(expected);

    for (const [path, limit] of [['/v1/backup-jobs', '100'], [RUNS_PATH, '200']] as const) {
      const asked = (await receivedRequests(path)).filter((r) => r.method === 'GET');
      expect(asked.map((r) => (r as unknown as { query: Record<string, string> }).query), path).toContainEqual({ limit });
    }
  });

  it('says the runs could not be loaded when the service fails them, and does not read as empty', async () => {
    // The first request of the next sign-in and the cache's retry both fail.
    await control('POST', 'faults', { path: RUNS_PATH, method: 'GET', status: 500, count: 2 });
    await click(app!, '[data-testid="logout"]');
    await signInAndUnlock(app!, MASTER);

    await waitText(app!, 'Yedek çalışmaları yüklenemedi');
    expect(await app!.browser.$('[data-testid="hint-dashboard-empty-welcome"]').isExisting()).toBe(false);
    expect(await app!.browser.$('[data-testid="dashboard-alarms"]').isExisting()).toBe(false);
    // What the jobs say is still shown.
    expect(await shown(app!, 'dashboard-summary')).toMatch(/^1 aktif görev/);
    expect(await control('GET', 'faults')).toMatchObject({ faults: [] });
  });
});
