import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { BackupJobRunSerialized, BackupJobSerialized } from '@velmora/shared';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { createLocaleStore } from '../../i18n/localeStore';
import { useAuthStore } from '../../store/auth';
import { useNavStore } from '../../store/nav';
import { jobRecord, runRecord } from './fixtures';
import { JobDetail } from './JobDetail';

vi.mock('../../lib/desktopShell', () => ({ openStore: vi.fn() }));

type Answer = { status: number; body: unknown } | 'never';

/** The service as the page sees it: one answer for the job, one for its runs. */
function serve(job: Answer, runs: Answer = { status: 200, body: { data: [], total: 0 } }) {
  const fetchMock = vi.fn(async (url: string, init?: RequestInit) => {
    const path = new URL(url).pathname + new URL(url).search;
    const answer = path.endsWith('/runs?limit=50') ? runs : path.endsWith('/backup-jobs/job_1') ? job : null;
    if (answer === null) throw new Error(`unexpected request ${init?.method ?? 'GET'} ${path}`);
    if (answer === 'never') return new Promise<Response>(() => {});
    return new Response(JSON.stringify(answer.body), { status: answer.status });
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

const ok = (body: unknown): Answer => ({ status: 200, body });
const runsOf = (runs: BackupJobRunSerialized[]): Answer => ok({ data: runs, total: runs.length });

function renderPage(locale: 'tr' | 'en' = 'tr') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <I18nProvider store={createLocaleStore(locale)}>
        <JobDetail />
      </I18nProvider>
    </QueryClientProvider>,
  );
}

async function openJob(job: BackupJobSerialized, runs: Answer = runsOf([]), locale: 'tr' | 'en' = 'tr') {
  const fetchMock = serve(ok(job), runs);
  useNavStore.getState().navigate('job-detail', { jobId: 'job_1' });
  renderPage(locale);
  await screen.findByRole('heading', { level: 1, name: job.name });
  return fetchMock;
}

const kpis = () => [...screen.getByTestId('job-kpis').children].map((card) => (card as HTMLElement).textContent);
const setting = (label: string) => within(screen.getByTestId('job-settings')).getByText(label).nextElementSibling?.textContent;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-10T12:00:00Z'));
  useAuthStore.setState({ accessToken: 'token', isAuthenticated: true } as never);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  useAuthStore.getState().clear();
});

describe('JobDetail states', () => {
  it('without a job id says so and leads back to the list', async () => {
    const fetchMock = serve(ok(jobRecord()));
    useNavStore.getState().navigate('job-detail');
    renderPage();
    expect(screen.getByText('Görev seçilmedi.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '← Yedek Görevleri' }));
    expect(useNavStore.getState().route).toBe('jobs');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('shows only "Yükleniyor…" while the job loads', () => {
    serve('never', 'never');
    useNavStore.getState().navigate('job-detail', { jobId: 'job_1' });
    renderPage();
    expect(screen.getByText('Yükleniyor…')).toBeInTheDocument();
    expect(screen.queryByRole('heading')).toBeNull();
  });

  it.each([
    ['the service message', { status: 404, body: { error: { code: 'BACKUP_JOB_NOT_FOUND', message: 'Görev bulunamadı' } } }, 'Görev bulunamadı'],
    ['the status without an envelope', { status: 502, body: 'x' }, 'HTTP 502'],
    ['the rule check of a broken record', { status: 200, body: { id: 'job_1' } }, /./],
  ])('a failed job request shows %s', async (_name, answer, message) => {
    serve(answer);
    useNavStore.getState().navigate('job-detail', { jobId: 'job_1' });
    renderPage();
    expect(await screen.findByText('Görev yüklenemedi.')).toBeInTheDocument();
    expect(document.querySelector('pre')?.textContent).toMatch(message);
    fireEvent.click(screen.getByRole('button', { name: '← Yedek Görevleri' }));
    expect(useNavStore.getState().route).toBe('jobs');
  });

  it.each([
    ['..', 'en', 'Invalid id "..": it cannot be empty, "." or ".."'],
    ['.', 'tr', 'Geçersiz kimlik ".": boş, "." veya ".." olamaz'],
  ] as const)("refuses the job id %j before any request, in the %s interface's words", async (id, locale, message) => {
    const fetchMock = serve(ok(jobRecord()));
    useNavStore.getState().navigate('job-detail', { jobId: id });
    renderPage(locale);
    expect(await screen.findByText('Görev yüklenemedi.')).toBeInTheDocument();
    expect(document.querySelector('pre')?.textContent).toBe(message);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('takes the id given to it before the one of the navigation', async () => {
    serve(ok(jobRecord()));
    useNavStore.getState().navigate('jobs');
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={client}>
        <JobDetail jobId="job_1" />
      </QueryClientProvider>,
    );
    expect(await screen.findByRole('heading', { level: 1, name: 'Mükellef belgeleri' })).toBeInTheDocument();
  });
});

describe('JobDetail page', () => {
  const RUNS = [
    runRecord({ id: 'r1', status: 'success', started_at: '2026-03-09T19:00:00Z', duration_sec: 90, bytes_uploaded: '1536' }),
    runRecord({
      id: 'r2',
      status: 'failed',
      started_at: '2026-03-08T19:00:00Z',
      duration_sec: 30,
      bytes_uploaded: null,
      error_code: 'KOPIA_EXEC_FAILED',
      error_message: 'disk dolu',
    }),
    runRecord({ id: 'r3', status: 'queued', started_at: '2026-03-08T21:00:00Z', duration_sec: null, bytes_uploaded: 'x' }),
    // Outside the 30-day window, still on the heatmap and in the sizes.
    runRecord({ id: 'r4', status: 'warning', started_at: '2026-01-02T19:00:00Z', duration_sec: 0, bytes_uploaded: '512' }),
  ];
  const JOB = jobRecord({
    run_count_total: 120,
    run_count_success: 98,
    tags: ['muhasebe', 'kritik'],
    next_run_at: '2026-03-10T19:00:00Z',
  });

  it('shows the figures, the year of activity, the runs and the settings', async () => {
    const fetchMock = await openJob(JOB, runsOf(RUNS));
    await screen.findByText('son 4 çalışma');

    expect(screen.getByText('Mükellef belgeleri', { selector: 'nav span' })).toBeInTheDocument();
    expect(screen.getByTestId('job-facts').textContent).toBe('📁 1 kaynak🕐 Her gün 22:00🔒 AES-256🏷 muhasebe, kritik');
    expect(kpis()).toEqual([
      'Toplam çalışma120',
      'Başarı oranı (30g)33%1/3 başarılı',
      'Ortalama süre1 dk',
      'Toplam yedek alan2.0 KB',
    ]);
    expect(screen.getByTestId('heatmap-counts').textContent).toBe('1 gün başarılı · 1 uyarı · 1 hata (son 365 gün)');
    expect(document.querySelector('[data-date="2026-03-08"]')).toHaveAttribute('title', '2026-03-08 — 1 yedek (hata)');
    expect(document.querySelector('[data-date="2026-03-08"]')).toHaveStyle({ backgroundColor: '#ef4444' });
    expect(document.querySelector('[data-date="2026-01-02"]')).toHaveStyle({ backgroundColor: '#fbbf24' });

    const items = within(screen.getByTestId('run-timeline')).getAllByRole('listitem');
    expect(items.map((li) => li.getAttribute('data-run-id'))).toEqual(['r1', 'r2', 'r3', 'r4']);
    expect(items[0]).toHaveTextContent('· 2 dk');
    expect(items[0]).toHaveTextContent('✓ Başarılı — 1.5 KB');
    expect(items[1]).toHaveTextContent('✗ Başarısız');
    expect(items[1]).toHaveTextContent('Hata kodu: KOPIA_EXEC_FAILED — disk dolu');
    expect(items[2]).toHaveTextContent('Beklemede — x');
    expect(items[3]).toHaveTextContent('⚠ Uyarı — 512 B');
    expect(items[3]).not.toHaveTextContent('·');

    expect(setting('Tür')).toBe('folder');
    expect(setting('Zamanlama')).toBe('Her gün 22:00');
    expect(setting('Saklama')).toBe('Son 14 snapshot');
    expect(setting('Şifreleme')).toBe('AES-256-GCM (master)');
    expect(setting('Etiketler')).toBe('muhasebe, kritik');
    expect(setting('Son çalışma')).toBe('—');
    expect(setting('Sonraki çalışma')).toMatch(/10\.03\.2026/);
    expect(screen.getByText('98 snapshot')).toBeInTheDocument();
    expect(screen.getByTestId('storage-bar')).toHaveStyle({ width: '20%' });
    expect(screen.getByRole('link', { name: '→ folder yedeği nasıl çalışır?' })).toHaveAttribute('href', '#');

    // The page reads; it sends nothing else.
    expect(fetchMock.mock.calls.map(([url, init]) => `${init?.method} ${new URL(url).pathname}`)).toEqual([
      'GET /v1/backup-jobs/job_1',
      'GET /v1/backup-jobs/job_1/runs',
    ]);
  });

  it('speaks English labels with the English catalogue', async () => {
    await openJob(JOB, runsOf(RUNS), 'en');
    await screen.findByText('son 4 çalışma');
    expect(kpis()[1]).toBe('Success rate (30d)33%1/3 success');
    expect(screen.getByText('Job Settings')).toBeInTheDocument();
  });

  it.each([
    ['fails', { status: 500, body: { error: { code: 'X', message: 'boom' } } } as Answer, 'Henüz çalışma kaydı yok.'],
    ['loads', 'never' as Answer, 'Yükleniyor…'],
  ])('while the runs request %s, shows the job without runs', async (_name, runs, history) => {
    await openJob(JOB, runs);
    await within(screen.getByTestId('run-timeline')).findByText(history);
    expect(kpis()).toEqual(['Toplam çalışma120', 'Başarı oranı (30g)——', 'Ortalama süre—', 'Toplam yedek alan0 B']);
    expect(document.querySelectorAll('[data-date]:not([data-level="0"])')).toHaveLength(0);
    expect(screen.getByText('son 0 çalışma')).toBeInTheDocument();
  });

  it('lists twenty of many runs and offers the whole history', async () => {
    const many = Array.from({ length: 25 }, (_, i) => runRecord({ id: `r${i}` }));
    await openJob(JOB, runsOf(many));
    await screen.findByText('son 20 çalışma');
    expect(within(screen.getByTestId('run-timeline')).getAllByRole('listitem')).toHaveLength(20);
    expect(screen.getByRole('button', { name: 'Tüm geçmişi göster (25 satır) →' })).toBeInTheDocument();
    expect(screen.getByTestId('storage-bar')).toHaveStyle({ width: '100%' });
  });

  it.each([
    ['keep_latest', { keep_latest: 7 }, 'Son 7 snapshot'],
    ['keepLatest', { keepLatest: 5 }, 'Son 5 snapshot'],
    ['no count', {}, '—'],
    ['a zero count', { keep_latest: 0 }, '—'],
    ['a negative count', { keep_latest: -3 }, '—'],
    ['a fraction', { keep_latest: 2.5 }, '—'],
    ['keepLatest when keep_latest is a text', { keep_latest: '7', keepLatest: 14 }, 'Son 14 snapshot'],
  ])('reads the keep-latest count from %s', async (_name, retention, text) => {
    await openJob(jobRecord({ retention }));
    expect(setting('Saklama')).toBe(text);
  });

  it.each([
    ['paused', '▶ Devam Ettir'],
    ['active', '⏸ Duraklat'],
  ])('a %s job offers %s', async (status, label) => {
    await openJob(jobRecord({ status: status as never }));
    expect(screen.getByRole('button', { name: label })).toBeInTheDocument();
  });

  it('lights the local day of a run and moves on to the new day at local midnight', async () => {
    const zone = process.env.TZ;
    process.env.TZ = 'Europe/Istanbul';
    try {
      vi.setSystemTime(new Date('2026-03-11T20:59:58Z')); // 23:59:58 on the 11th
      await openJob(JOB, runsOf([runRecord({ id: 'r1', status: 'success', started_at: '2026-03-10T23:00:00Z' })]));
      await screen.findByText('son 1 çalışma');
      // The history and the heatmap agree on the day: 02:00 on the 11th.
      expect(within(screen.getByTestId('run-timeline')).getByRole('listitem')).toHaveTextContent('11.03.2026 02:00:00');
      const cells = () => [...screen.getByTestId('job-heatmap').querySelectorAll('[data-date]')];
      expect(cells().filter((c) => c.getAttribute('data-level') !== '0').map((c) => c.getAttribute('title'))).toEqual([
        '2026-03-11 — 1 yedek (başarılı)',
      ]);
      expect(cells().at(-1)).toHaveAttribute('data-date', '2026-03-11');

      // The page stays open past midnight; nothing else happens on it.
      vi.setSystemTime(new Date('2026-03-11T21:00:05Z'));
      await waitFor(() => expect(cells().at(-1)).toHaveAttribute('data-date', '2026-03-12'));
      expect(cells()).toHaveLength(365);
      expect(cells().at(-2)).toHaveAttribute('data-level', '1');
    } finally {
      process.env.TZ = zone;
    }
  });

  it.each([
    ['2026-03-25T12:00:00Z', true],
    ['2026-03-26T12:00:00Z', false],
  ])('on %s the tax-period notice shows: %s', async (now, shown) => {
    vi.setSystemTime(new Date(now));
    await openJob(jobRecord());
    expect(screen.queryByText('⚠ Beyanname dönemi yaklaşıyor') !== null).toBe(shown);
  });
});

describe('JobDetail delete', () => {
  it.each([
    ['cancelled', () => Promise.resolve(false), false],
    ['confirmed', () => Promise.resolve(true), true],
    ['a dialog that fails', () => Promise.reject(new Error('no dialog')), false],
    ['confirmed in a plain browser', () => true, true],
  ])('%s: asks, stays on the page and sends nothing', async (_name, answer, refused) => {
    const confirm = vi.spyOn(window, 'confirm').mockImplementation(answer as never);
    const fetchMock = await openJob(jobRecord());
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2));

    fireEvent.click(screen.getByRole('button', { name: '🗑 Sil' }));
    expect(confirm).toHaveBeenCalledWith(
      "Bu görevi silmek istediğinize emin misiniz? Görev silinir; mevcut snapshot'lar korunur.",
    );
    await waitFor(() => expect(screen.getByRole('button', { name: '🗑 Sil' })).toBeEnabled());
    if (refused) {
      expect(screen.getByRole('status')).toHaveTextContent('Görev silme bu sürümde kullanılamıyor; görev silinmedi ve listede kalıyor.');
    } else {
      expect(screen.queryByTestId('delete-unavailable')).toBeNull();
    }
    expect(useNavStore.getState().route).toBe('job-detail');
    expect(screen.getByRole('heading', { level: 1, name: 'Mükellef belgeleri' })).toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});
