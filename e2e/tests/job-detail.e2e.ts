// One backup job's page in the real program: its runs and figures as the service lists them,
// and Delete, which asks through the native yes/no box and then deletes nothing.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchApp, waitForInterface, type App } from '../harness/app';
import { DEV_SERVICE_URL } from '../harness/global-setup';
import { answerConfirm } from '../harness/nativeDialogs';
import { click, completeSetup, control, DEMO, receivedRequests, waitText, type RecordedRequest } from '../harness/ui';

const MASTER = 'turuncu-kedi-bahcede-9';
const JOB_NAME = 'Mali müşavir arşivi';

/** The service API as another device of the demo account uses it. */
async function api(method: string, path: string, token?: string, body?: unknown): Promise<{ status: number; json: any }> {
  const res = await fetch(`${DEV_SERVICE_URL}/v1${path}`, {
    method,
    headers: {
      'content-type': 'application/json',
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, json: text ? JSON.parse(text) : null };
}

/** A job with one failed and one successful run, as runs reported by the service. */
async function seedJob(): Promise<string> {
  const seeded = (await control('POST', 'seed', {
    backupJobs: [
      {
        name: JOB_NAME,
        type: 'folder',
        sources: [{ kind: 'folder', path: '/srv/arsiv' }],
        schedule: { cron: '0 0 */6 * * *' },
        retention: { keepLatest: 10 },
        tags: ['kritik'],
      },
    ],
  })) as { backupJobs: { id: string }[] };
  const jobId = seeded.backupJobs[0]!.id;
  const login = await api('POST', '/auth/login', undefined, DEMO);
  const token = login.json.access_token as string;
  const outcomes = [
    { status: 'failed', durationSec: 42, errorCode: 'KOPIA_EXEC_FAILED', errorMessage: 'disk dolu' },
    { status: 'success', durationSec: 120, bytesUploaded: '1048576' },
  ];
  for (const outcome of outcomes) {
    const run = await api('POST', `/backup-jobs/${jobId}/run`, token, { triggeredBy: 'manual' });
    expect(run.status).toBe(201);
    const done = await api('POST', `/backup-jobs/${jobId}/runs/${run.json.id}/complete`, token, outcome);
    expect(done.status).toBe(200);
  }
  return jobId;
}

/** Opens the job as a user does: from its row in the jobs list. */
async function openFromList(app: App, jobId: string) {
  await click(app, '[data-testid="nav-jobs"]');
  await click(app, `[data-job-id="${jobId}"] td`);
}

async function mainText(app: App): Promise<string> {
  return (await app.browser.execute(() => document.querySelector('main')?.innerText ?? '')) as string;
}

describe('job detail', () => {
  let app: App | undefined;
  let jobId = '';

  beforeAll(async () => {
    await control('POST', 'reset', { data: true });
    jobId = await seedJob();
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('opens a job from the list and shows its runs and figures', async () => {
    app = await launchApp({ env: { LANG: 'tr_TR.UTF-8', LANGUAGE: 'tr' } });
    await waitForInterface(app.browser);
    await completeSetup(app, MASTER);
    await control('DELETE', 'requests');

    await openFromList(app, jobId);
    await waitText(app, 'Hata kodu: KOPIA_EXEC_FAILED — disk dolu');
    const text = await mainText(app);
    expect(text).toContain(`Yedek Görevleri / ${JOB_NAME}`);
    expect(text).toContain('son 2 çalışma');
    expect(text).toContain('Son 10 snapshot');
    expect(text).toContain('Her 6 saatte');

    const figures = (await app.browser.execute(() =>
      [...document.querySelectorAll('[data-testid="job-kpis"] > *')].map((card) =>
        [...card.children].map((part) => part.textContent).join(' | '),
      ),
    )) as string[];
    expect(figures).toEqual([
      'Toplam çalışma | 2',
      'Başarı oranı (30g) | 50% | 1/2 başarılı',
      'Ortalama süre | 1 dk',
      'Toplam yedek alan | 1.0 MB',
    ]);
    // Today on the machine's calendar, the heatmap's last day, carries the failed run.
    const { today, last } = (await app.browser.execute(() => {
      const d = new Date();
      const pad = (n: number) => String(n).padStart(2, '0');
      const cells = document.querySelectorAll('[data-testid="job-heatmap"] [data-date]');
      return { today: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, last: cells[cells.length - 1]?.getAttribute('title') };
    })) as { today: string; last: string | undefined };
    expect(last).toBe(`${today} — 1 yedek (hata)`);

    expect((await receivedRequests(`/v1/backup-jobs/${jobId}`)).map((r) => r.method)).toContain('GET');
    const runs = (await receivedRequests(`/v1/backup-jobs/${jobId}/runs`)).filter((r) => r.method === 'GET');
    expect(runs.map((r) => r.query)).toContainEqual({ limit: '50' });
  });

  it('asks before deleting, and after yes says deleting is not available, deleting nothing', async () => {
    await control('DELETE', 'requests');
    const notice = 'Görev silme bu sürümde kullanılamıyor; görev silinmedi ve listede kalıyor.';

    await click(app!, '[data-testid="job-delete"]');
    await answerConfirm('Escape');
    await app!.browser.waitUntil(async () => app!.browser.$('[data-testid="job-delete"]').isEnabled());
    expect(await mainText(app!)).not.toContain(notice);

    await click(app!, '[data-testid="job-delete"]');
    await answerConfirm('Return');
    await waitText(app!, notice);
    expect(await mainText(app!)).toContain(`Yedek Görevleri / ${JOB_NAME}`);

    const { requests } = (await control('GET', 'requests')) as { requests: RecordedRequest[] };
    const changes = requests.filter((r) => !['GET', 'OPTIONS'].includes(r.method)).map((r) => `${r.method} ${r.path}`);
    expect(changes).toEqual([]);
    const login = await api('POST', '/auth/login', undefined, DEMO);
    expect((await api('GET', `/backup-jobs/${jobId}`, login.json.access_token)).status).toBe(200);
  });
});
